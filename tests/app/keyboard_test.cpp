// The dialog in daily use against norvak-sim, every key and click through the window system's
// queue: starting and stopping from the keyboard, editing a limit during a run, a limit
// cleared during a run, and help during a run.
#include "app/monitordlg.h"
#include "common/simprocess.h"
#include "helpers.h"

#include "module/module.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

constexpr int RUN_END_MS = 60000;
const QString READ = QStringLiteral("rx ~0175");
const QString CLEAR = QStringLiteral("rx #010000");

// A simulator at 25 C whose link is COM 1, and a shown dialog with the focus on Active.
class DialogKeyboard : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartOnCom(m_sim, {QStringLiteral("--temp"), QStringLiteral("25")}));
        m_dlg.show();
        QApplication::setActiveWindow(&m_dlg);
        m_dlg.m_btnActive->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), m_dlg.m_btnActive);
    }
    void TearDown() override { ModuleClose(); }

    QWindow* Window() { return m_dlg.windowHandle(); }
    bool Running() {
        return m_dlg.m_btnActive->text() == QLatin1String("Stop") && m_dlg.m_btnActive->isEnabled();
    }
    // Waits until the script has run and no run is active.
    void WaitForTheEnd(const CScript& script) {
        EXPECT_TRUE(WaitUntil([&] { return script.Finished() && !m_dlg.m_monitor.IsInActive(); },
                              RUN_END_MS));
    }
    // True once a run is on and its first read reached the simulator.
    std::function<bool()> RunningAndRead() {
        return [this] { return Running() && m_sim.CountLines(READ) >= 1; };
    }
    // Clicks into `edit` and selects its whole text with Ctrl+A.
    void QueueSelectAll(QLineEdit* edit) {
        QueueClick(edit);
        QueueKey(Window(), Qt::Key_A, QStringLiteral("a"), Qt::ControlModifier);
    }
    // True once `n` more reads than `from` reached the simulator.
    std::function<bool()> ReadsPast(const int& from, int n) {
        return [this, &from, n] { return m_sim.CountLines(READ) >= from + n; };
    }

    SimProcess m_sim;
    CMonitorDlg m_dlg;
    CRunWatchdog m_watchdog{m_dlg, 90};
};

TEST_F(DialogKeyboard, SpaceStartsAndStopsAndTheFocusStaysOnActive) {
    CMessageBoxCloser closer;
    CScript script(m_dlg);
    script.Step("running", RunningAndRead(), [&] {
        // Space stops; what is typed after it falls in the stop's pause.
        QueueKey(Window(), Qt::Key_Space, QStringLiteral(" "));
        QueueText(Window(), QStringLiteral("88"));
    });
    script.Step("stopped", [&] { return m_dlg.m_btnActive->text() == QLatin1String("Active"); });
    // Space starts; what is typed after it falls in the start's pause.
    QueueKey(Window(), Qt::Key_Space, QStringLiteral(" "));
    QueueText(Window(), QStringLiteral("77"));
    WaitForTheEnd(script);

    EXPECT_EQ(m_sim.CountLines(CLEAR), 1);
    EXPECT_EQ(m_dlg.m_btnActive->text().toStdString(), "Active");
    EXPECT_EQ(QApplication::focusWidget(), m_dlg.m_btnActive);
    // The keys typed during the pauses changed no field.
    const struct {
        int id;
        const char* text;
    } inputs[] = {{IDC_COM_PORT, "1"},
                  {IDC_BAUD, "9600"},
                  {IDC_ADDRESS, "1"},
                  {IDC_MAX_TEMP, "40"},
                  {IDC_MIN_FREE_DISK, "20"}};
    for (const auto& input : inputs)
        EXPECT_EQ(m_dlg.Edit(input.id)->text().toStdString(), input.text) << input.id;
    EXPECT_TRUE(closer.m_texts.isEmpty())
        << closer.m_texts.join(QStringLiteral(" | ")).toStdString();

    // Enter now presses Active, which has the focus, not the default Exit.
    CScript again(m_dlg);
    again.Step(
        "running again", [&] { return Running(); },
        [&] { QueueKey(Window(), Qt::Key_Space, QStringLiteral(" ")); });
    again.Step("stopped again",
               [&] { return m_dlg.m_btnActive->text() == QLatin1String("Active"); });
    QueueKey(Window(), Qt::Key_Return, QStringLiteral("\r"));
    WaitForTheEnd(again);
    EXPECT_TRUE(m_dlg.isVisible());
    EXPECT_EQ(m_sim.CountLines(CLEAR), 2);
    EXPECT_EQ(QApplication::focusWidget(), m_dlg.m_btnActive);
}

TEST_F(DialogKeyboard, TicksLeaveASelectionInPlaceAndTheTypedLimitCounts) {
    CMessageBoxCloser closer;
    QLineEdit* maxTemp = m_dlg.Edit(IDC_MAX_TEMP);
    int reads = 0;
    CScript script(m_dlg);
    script.Step("running", RunningAndRead(), [&] { QueueSelectAll(maxTemp); });
    script.Step(
        "selected", [&] { return maxTemp->selectedText() == QLatin1String("40"); },
        [&] { reads = m_sim.CountLines(READ); });
    // Two ticks land between the selection and the typing.
    script.Step("two ticks", ReadsPast(reads, 2),
                [&] { QueueText(Window(), QStringLiteral("20")); });
    script.Step(
        "alarm", [&] { return m_sim.Output(0) == 1; }, [&] { QueueClick(m_dlg.m_btnActive); });
    m_dlg.m_btnActive->setFocus();
    QueueKey(Window(), Qt::Key_Space, QStringLiteral(" "));
    WaitForTheEnd(script);

    EXPECT_EQ(maxTemp->text().toStdString(), "20");
    EXPECT_EQ(m_dlg.m_monitor.m_rec.m_nMaxTemp, 20u);
    EXPECT_EQ(m_sim.Output(0), 1) << "25 C is over the typed maximum of 20";
    EXPECT_TRUE(closer.m_texts.isEmpty())
        << closer.m_texts.join(QStringLiteral(" | ")).toStdString();
}

TEST_F(DialogKeyboard, LimitClearedDuringARunShowsOneMessageAndTheMonitoringGoesOn) {
    QLineEdit* maxTemp = m_dlg.Edit(IDC_MAX_TEMP);
    int boxesSeen = 0;
    QMessageBox* lastBox = nullptr;
    bool appModal = false;
    // Counts each box that appears.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QMessageBox* box = VisibleMessageBox(m_dlg);
        if (box != nullptr && box != lastBox) {
            ++boxesSeen;
            appModal = appModal || box->windowModality() == Qt::ApplicationModal;
        }
        lastBox = box;
    });
    watch.start(10);

    int reads = 0;
    int readsWhileOpen = 0;
    CScript script(m_dlg);
    script.Step("running", RunningAndRead(), [&] {
        QueueSelectAll(maxTemp);
        QueueKey(Window(), Qt::Key_Backspace);
    });
    script.Step(
        "message", [&] { return VisibleMessageBox(m_dlg) != nullptr; },
        [&] {
            reads = m_sim.CountLines(READ);
            m_sim.Send(QStringLiteral("temp 45"));
        });
    // The alarm goes on and off with the box open: the bad field keeps the old maximum.
    script.Step(
        "alarm on with the box open", [&] { return m_sim.Output(0) == 1; },
        [&] { m_sim.Send(QStringLiteral("temp 25")); });
    script.Step("alarm off with the box open", [&] { return m_sim.Output(0) == 0; });
    script.Step("three more reads with the box open", ReadsPast(reads, 3), [&] {
        readsWhileOpen = m_sim.CountLines(READ) - reads;
        ASSERT_NE(VisibleMessageBox(m_dlg), nullptr);
        // OK, and the new limit typed at once into the field that has the focus again.
        QueueClick(VisibleMessageBox(m_dlg)->button(QMessageBox::Ok));
        QueueText(Window(), QStringLiteral("30"));
    });
    script.Step(
        "typed", [&] { return m_dlg.m_monitor.m_rec.m_nMaxTemp == 30; },
        [&] {
            EXPECT_EQ(VisibleMessageBox(m_dlg), nullptr);
            EXPECT_EQ(QApplication::focusWidget(), maxTemp);
            QueueClick(m_dlg.m_btnActive);
        });
    QueueKey(Window(), Qt::Key_Space, QStringLiteral(" "));
    WaitForTheEnd(script);

    EXPECT_EQ(script.m_failedStep, "");
    EXPECT_EQ(boxesSeen, 1);
    EXPECT_FALSE(appModal);
    EXPECT_GE(readsWhileOpen, 3);
    EXPECT_EQ(m_sim.CountLines(QStringLiteral("out 0 1")), 1);
    EXPECT_EQ(m_sim.CountLines(QStringLiteral("out 0 0")), 1);
    EXPECT_EQ(maxTemp->text().toStdString(), "30");
}

TEST_F(DialogKeyboard, F1OpensHelpDuringARunAndTheTicksGoOn) {
    CMessageBoxCloser closer;
    QWidget* help = nullptr;
    int reads = 0;
    CScript script(m_dlg);
    script.Step("running", RunningAndRead(), [&] { QueueKey(Window(), Qt::Key_F1); });
    script.Step(
        "help shown",
        [&] {
            help = m_dlg.findChild<QWidget*>(QStringLiteral("help"));
            return help != nullptr && help->isVisible();
        },
        [&] { reads = m_sim.CountLines(READ); });
    script.Step("two reads with help open", ReadsPast(reads, 2), [&] {
        EXPECT_TRUE(help->isVisible());
        EXPECT_TRUE(Running());
        QueueKey(help->windowHandle(), Qt::Key_Escape);
    });
    script.Step(
        "help closed", [&] { return !help->isVisible(); }, [&] { reads = m_sim.CountLines(READ); });
    // Esc went to the help window, not to the dialog: the run goes on.
    script.Step("a read after", ReadsPast(reads, 1), [&] {
        EXPECT_TRUE(Running());
        QueueClick(m_dlg.m_btnActive);
    });
    QueueKey(Window(), Qt::Key_Space, QStringLiteral(" "));
    WaitForTheEnd(script);

    EXPECT_EQ(script.m_failedStep, "");
    EXPECT_TRUE(m_dlg.isVisible());
    EXPECT_TRUE(closer.m_texts.isEmpty())
        << closer.m_texts.join(QStringLiteral(" | ")).toStdString();
}

} // namespace
