// The alarm marks in the dialog against norvak-sim: the reading and alarm fields follow each
// alarm's state for a person, F8 acknowledges from whichever control has the focus, and an
// output the module does not confirm is shown as decided and marked.
#include "app/monitordlg.h"
#include "common/simprocess.h"
#include "helpers.h"

#include "module/module.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>

namespace {

constexpr int RUN_END_MS = 60000;
const QString READ = QStringLiteral("rx ~0175");

// What a field shows of its mark.
struct CShownMark {
    std::string mark;
    bool bold = false;
    bool filled = false;
    std::string description;
};

CShownMark ShownMark(QLineEdit* field) {
    return {field->property("alarmMark").toString().toStdString(), field->font().bold(),
            field->styleSheet().contains(QLatin1String("background-color")),
            field->accessibleDescription().toStdString()};
}

void ExpectMark(QLineEdit* field, const CShownMark& expected) {
    const CShownMark shown = ShownMark(field);
    EXPECT_EQ(shown.mark, expected.mark) << field->accessibleName().toStdString();
    EXPECT_EQ(shown.bold, expected.bold) << field->accessibleName().toStdString();
    EXPECT_EQ(shown.filled, expected.filled) << field->accessibleName().toStdString();
    EXPECT_EQ(shown.description, expected.description) << field->accessibleName().toStdString();
}

// A simulator at 25 C whose link is COM 1, and a shown, active dialog.
class DialogMarks : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartOnCom(m_sim, {QStringLiteral("--temp"), QStringLiteral("25")}));
        m_dlg.show();
        QApplication::setActiveWindow(&m_dlg);
    }
    void TearDown() override { ModuleClose(); }

    QWindow* Window() { return m_dlg.windowHandle(); }
    bool Running() {
        return m_dlg.m_btnActive->text() == QLatin1String("Stop") && m_dlg.m_btnActive->isEnabled();
    }
    MonitorAckState TempState() {
        return m_dlg.m_alarmView.Module(0).state[ALARM_VIEW_TEMPERATURE];
    }
    // Runs `script` inside a run started by a click and stopped by its last step.
    void RunScript(CScript& script) {
        script.Step(
            "stop", [] { return true; }, [&] { QueueClick(m_dlg.m_btnActive); });
        QTimer::singleShot(0, m_dlg.m_btnActive, &QPushButton::click);
        EXPECT_TRUE(WaitUntil([&] { return script.Finished() && !m_dlg.m_monitor.IsInActive(); },
                              RUN_END_MS));
        EXPECT_EQ(script.m_failedStep, "");
    }
    // Puts the temperature alarm off, then on again: unacknowledged, as readings would.
    void AlarmOn() {
        for (std::uint32_t alarm : {0u, 1u}) {
            CMonitorRecord rec;
            rec.m_nTempAlarm = alarm;
            MonitorTickReport report;
            report.read = true;
            report.tempChecked = true;
            report.tempAlarm = alarm;
            m_dlg.m_alarmView.TakeTick(0, rec, report);
        }
        ASSERT_EQ(TempState(), MonitorAckState::Unacknowledged);
    }

    SimProcess m_sim;
    CMonitorDlg m_dlg;
    CRunWatchdog m_watchdog{m_dlg, 90};
};

} // namespace

// Through one alarm's life: on, acknowledged by F8, over; on again, over before anyone saw it,
// then acknowledged; and a failed read. The texts stay the record's.
TEST_F(DialogMarks, FieldsFollowTheAlarmsStateForAPerson) {
    const CShownMark none{"", false, false, "no alarm"};
    const CShownMark on{"unacknowledged", true, true, "alarm on, not acknowledged"};
    const CShownMark acknowledged{"acknowledged", true, false, "alarm on, acknowledged"};
    const CShownMark returned{"returned", false, true, "alarm over, not acknowledged"};
    struct Step {
        const char* name;
        const char* control; // a simulator line, or null for F8
        const char* temperature;
        const char* alarm;
        CShownMark mark;
    };
    const Step steps[] = {
        {"normal", nullptr, "25", "0", none},
        {"on", "temp 45", "45", "1", on},
        {"acknowledged", nullptr, "45", "1", acknowledged},
        {"over after acknowledged", "temp 25", "25", "0", none},
        {"on again", "temp 45", "45", "1", on},
        {"over unacknowledged", "temp 25", "25", "0", returned},
        {"acknowledged when over", nullptr, "25", "0", none},
    };
    CMessageBoxCloser closer;
    CScript script(m_dlg);
    for (const Step& step : steps) {
        script.Step(
            step.name,
            [&, step] {
                return Running() && m_dlg.Edit(IDC_TEMPERATURE)->text() == step.temperature &&
                       m_dlg.Edit(IDC_TEMP_ALARM)->text() == step.alarm &&
                       ShownMark(m_dlg.Edit(IDC_TEMP_ALARM)).mark == step.mark.mark;
            },
            [&, step] {
                SCOPED_TRACE(step.name);
                ExpectMark(m_dlg.Edit(IDC_TEMPERATURE), step.mark);
                ExpectMark(m_dlg.Edit(IDC_TEMP_ALARM), step.mark);
                ExpectMark(m_dlg.Edit(IDC_FREE_DISK), none);
                EXPECT_FALSE(m_dlg.Edit(IDC_TEMP_ALARM)->property("outputUnconfirmed").toBool());
            });
        // The next step's cause, once this one is seen.
        const std::size_t index = static_cast<std::size_t>(&step - steps);
        if (index + 1 < std::size(steps)) {
            const Step& next = steps[index + 1];
            if (next.control != nullptr) {
                const QString line = QString::fromLatin1(next.control);
                script.Step(
                    "cause", [] { return true; }, [&, line] { m_sim.Send(line); });
            } else {
                script.Step(
                    "F8", [] { return true; }, [&] { QueueKey(Window(), Qt::Key_F8); });
            }
        }
    }
    // A failed read marks the temperature reading as such, beside its alarm.
    script.Step(
        "read fails", [] { return true; }, [&] { m_sim.Send(QStringLiteral("fault no-bang")); });
    script.Step(
        "failed read", [&] { return m_dlg.Edit(IDC_TEMPERATURE)->text() == QLatin1String("9999"); },
        [&] {
            QLineEdit* reading = m_dlg.Edit(IDC_TEMPERATURE);
            EXPECT_TRUE(reading->property("readFailed").toBool());
            EXPECT_EQ(reading->accessibleDescription().toStdString(),
                      "alarm on, not acknowledged; read failed");
            EXPECT_TRUE(reading->styleSheet().contains(QLatin1String("dashed")));
            EXPECT_EQ(reading->accessibleName(), QStringLiteral("Max. Temp. (C) : Current Status"));
            m_sim.Send(QStringLiteral("fault no-bang off"));
        });
    RunScript(script);
    EXPECT_TRUE(closer.m_texts.isEmpty()) << closer.m_texts.join(" | ").toStdString();
}

// F8 reaches the dialog from every control that can have the focus, idle and during a run.
TEST_F(DialogMarks, F8AcknowledgesFromEveryFocusedControlIdleAndDuringARun) {
    const int idleControls[] = {IDOK,       IDC_COM_PORT, IDC_BAUD,         IDC_ADDRESS,
                                IDC_ACTIVE, IDC_MAX_TEMP, IDC_MIN_FREE_DISK};
    const auto widget = [&](int id) -> QWidget* {
        if (id == IDOK)
            return m_dlg.m_btnExit;
        if (id == IDC_ACTIVE)
            return m_dlg.m_btnActive;
        return m_dlg.Edit(id);
    };
    // A reading may move it on to "over", which F8 also ends; only F8 ends both.
    const auto acknowledged = [&] {
        return TempState() == MonitorAckState::Acknowledged ||
               TempState() == MonitorAckState::Normal;
    };
    for (int id : idleControls) {
        SCOPED_TRACE(id);
        AlarmOn();
        widget(id)->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), widget(id));
        QueueKey(Window(), Qt::Key_F8);
        EXPECT_TRUE(WaitUntil(acknowledged, 2000));
    }

    CMessageBoxCloser closer;
    CScript script(m_dlg);
    script.Step("running", [&] { return Running() && m_sim.CountLines(READ) >= 1; });
    for (int id : idleControls) {
        if (id == IDOK)
            continue; // greyed out during a run
        script.Step(
            "focus", [] { return true; },
            [&, id] {
                AlarmOn();
                widget(id)->setFocus(Qt::TabFocusReason);
                EXPECT_EQ(QApplication::focusWidget(), widget(id)) << id;
                QueueKey(Window(), Qt::Key_F8);
            });
        script.Step("acknowledged", acknowledged, {}, 3000);
    }
    RunScript(script);
    EXPECT_TRUE(closer.m_texts.isEmpty()) << closer.m_texts.join(" | ").toStdString();
}

// Every reply garbled, the acknowledgements too: the module switched output 0 on, but never
// confirmed it. The field shows the decided alarm, marked as unconfirmed; what the listeners
// and the metrics get (the record) stays what the module accepted.
TEST_F(DialogMarks, AnUnconfirmedOutputShowsTheDecidedAlarmAndSaysSo) {
    CMessageBoxCloser closer;
    CScript script(m_dlg);
    script.Step(
        "running", [&] { return Running() && m_sim.CountLines(READ) >= 1; },
        [&] {
            m_sim.Send(QStringLiteral("temp 45"));
            m_sim.Send(QStringLiteral("fault bit7"));
        });
    script.Step(
        "garbled",
        [&] {
            return m_dlg.Edit(IDC_TEMPERATURE)->text() == QLatin1String("9999") &&
                   m_sim.Output(0) == 1 && m_sim.CountLines(QStringLiteral("rx #011001")) >= 2;
        },
        [&] {
            QLineEdit* alarm = m_dlg.Edit(IDC_TEMP_ALARM);
            EXPECT_EQ(alarm->text(), QStringLiteral("1"));
            EXPECT_TRUE(alarm->property("outputUnconfirmed").toBool());
            EXPECT_TRUE(alarm->styleSheet().contains(QLatin1String("dashed")));
            EXPECT_EQ(alarm->accessibleDescription().toStdString(),
                      "alarm on, not acknowledged; output not confirmed by the module");
            EXPECT_EQ(m_dlg.m_monitor.m_rec.m_nTempAlarm, 0u);
            EXPECT_EQ(m_dlg.m_alarmView.Module(0).confirmed[ALARM_VIEW_TEMPERATURE], 0u);
            m_sim.Send(QStringLiteral("fault bit7 off"));
        });
    script.Step("confirmed", [&] {
        return m_dlg.m_monitor.m_rec.m_nTempAlarm == 1 &&
               !m_dlg.Edit(IDC_TEMP_ALARM)->property("outputUnconfirmed").toBool();
    });
    RunScript(script);
    EXPECT_EQ(m_dlg.Edit(IDC_TEMP_ALARM)->text(), QStringLiteral("1"));
}
