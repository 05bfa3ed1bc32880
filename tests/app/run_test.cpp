// Runs of the real dialog against norvak-sim on a pseudo-terminal: start, ticks, an alarm,
// a stop clicked through the window system's queue, and closing the dialog during a run.
#include "app/monitordlg.h"
#include "common/simprocess.h"
#include "helpers.h"

#include "module/module.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

namespace {

constexpr int LINE_WAIT_MS = 10000;

// A simulator whose link is COM 1 for this process.
class DialogRun : public testing::Test {
protected:
    // A failed assertion here keeps the test body from running. 25 lies below the maximum of 40
    // that a dialog without presets shows, so a run starts without an alarm.
    void SetUp() override {
        ASSERT_TRUE(StartOnCom(m_sim, {QStringLiteral("--temp"), QStringLiteral("25")}));
    }
    // Runs after a failed test too, so a connection it left open is not carried into the next test
    // of this process.
    void TearDown() override { ModuleClose(); }

    QString Text(CMonitorDlg& dlg, int id) { return dlg.Edit(id)->text(); }
    // Both parts count: Qt drops a click on a disabled button, so a stop queued before the button
    // is enabled would be lost.
    bool Running(CMonitorDlg& dlg) {
        return dlg.m_btnActive->text() == QLatin1String("Stop") && dlg.m_btnActive->isEnabled();
    }

    SimProcess m_sim;
};

} // namespace

TEST_F(DialogRun, StartTicksAlarmAndStopClickedThroughTheQueue) {
    CMonitorDlg dlg;
    CRunWatchdog watchdog(dlg);
    CMessageBoxCloser closer;
    dlg.show();

    // The test function is blocked in click() for the length of the run, so the poll drives the
    // scenario. Each call checks one condition and returns at once; waiting inside it would hold
    // up the run it watches.
    enum class Step { WaitFirstReading, WaitAlarm, WaitStop } step = Step::WaitFirstReading;
    bool exitDisabledDuringRun = false;
    CPoller poll([&] {
        switch (step) {
        case Step::WaitFirstReading:
            if (!Running(dlg) || Text(dlg, IDC_TEMPERATURE) != QLatin1String("25"))
                return false;
            // Sampled here because the teardown enables Exit again, so after click() returns
            // nothing shows that it was disabled.
            exitDisabledDuringRun = !dlg.m_btnExit->isEnabled();
            // 45 is over the default maximum of 40, so a later reading has to raise the alarm.
            m_sim.Send(QStringLiteral("temp 45"));
            step = Step::WaitAlarm;
            return false;
        case Step::WaitAlarm:
            // Waits for the simulator's output as well as the field, so the stop comes after the
            // module has switched and the dialog has shown it.
            if (m_sim.Output(0) != 1 || Text(dlg, IDC_TEMP_ALARM) != QLatin1String("1"))
                return false;
            // A wait loop that left user input in the queue would never see this stop.
            QueueClick(dlg.m_btnActive);
            step = Step::WaitStop;
            return true;
        case Step::WaitStop:
            return true;
        }
        return true;
    });

    // The whole run happens inside this click.
    dlg.m_btnActive->click();

    EXPECT_TRUE(closer.m_texts.isEmpty())
        << closer.m_texts.join(QStringLiteral(" | ")).toStdString();
    // Tells a run stopped by the queued click from one that ended early for another reason, which
    // would leave an earlier step here.
    EXPECT_EQ(step, Step::WaitStop);
    EXPECT_TRUE(exitDisabledDuringRun);
    // The fields keep the last reading after the stop: 45 with the alarm at 1, not the starting
    // 25.
    EXPECT_EQ(Text(dlg, IDC_TEMPERATURE), QStringLiteral("45"));
    EXPECT_EQ(Text(dlg, IDC_TEMP_ALARM), QStringLiteral("1"));
    EXPECT_EQ(g_modulePort, 0) << "the teardown closed the connection";
    EXPECT_EQ(dlg.m_btnActive->text(), QStringLiteral("Active"));
    EXPECT_TRUE(dlg.m_btnActive->isEnabled());
    EXPECT_TRUE(dlg.m_btnExit->isEnabled());

    // The module saw the clear first, then reads, then output 0 switched on; the stop
    // switched nothing off.
    const QStringList rx = m_sim.Lines().filter(QRegularExpression(QStringLiteral("^rx ")));
    // Fatal, since first() below must not be called on an empty list.
    ASSERT_FALSE(rx.isEmpty());
    EXPECT_EQ(rx.first(), QStringLiteral("rx #010000"));
    EXPECT_TRUE(rx.contains(QStringLiteral("rx ~0175")));
    EXPECT_TRUE(rx.contains(QStringLiteral("rx #011001")));
    EXPECT_EQ(m_sim.CountLines(QStringLiteral("out 0 1")), 1);
    EXPECT_EQ(m_sim.CountLines(QStringLiteral("out 0 0")), 0);
    EXPECT_EQ(m_sim.Output(0), 1);
}

TEST_F(DialogRun, DoubleClickOnStopStopsAndDoesNotStartAgain) {
    CMonitorDlg dlg;
    CRunWatchdog watchdog(dlg);
    CMessageBoxCloser closer;
    dlg.show();
    CPoller poll([&] {
        // One read in the log proves that the run is past its start before the stop is queued.
        if (!Running(dlg) || m_sim.CountLines(QStringLiteral("rx ~0175")) < 1)
            return false;
        // Both clicks are in the queue before the run sees either. The first ends the run and
        // turns the button back to Active, so a second one delivered after that would start a new
        // run.
        QueueClick(dlg.m_btnActive);
        QueueClick(dlg.m_btnActive);
        return true;
    });
    dlg.m_btnActive->click();
    // Let anything still queued be delivered: the second click must have been dropped.
    WaitUntil([] { return false; }, 300);
    // A run sends this clear when it starts, so a count of 1 means one start.
    EXPECT_EQ(m_sim.CountLines(QStringLiteral("rx #010000")), 1);
    EXPECT_EQ(dlg.m_btnActive->text(), QStringLiteral("Active"));
    EXPECT_EQ(g_modulePort, 0);
}

TEST_F(DialogRun, ClosingDuringARunStopsItAndEndsAfterTheTeardown) {
    enum class How { CloseBox, CloseRequest };
    for (How how : {How::CloseBox, How::CloseRequest}) {
        SCOPED_TRACE(static_cast<int>(how));
        CMonitorDlg dlg;
        CRunWatchdog watchdog(dlg);
        CMessageBoxCloser closer;
        const int readsBefore = m_sim.CountLines(QStringLiteral("rx ~0175"));
        bool closed = false;
        bool visibleAfterClose = false;
        CPoller poll([&] {
            if (!closed) {
                if (!Running(dlg) || m_sim.CountLines(QStringLiteral("rx ~0175")) <= readsBefore)
                    return false;
                closed = true;
                if (how == How::CloseBox)
                    dlg.close();
                else
                    QWindowSystemInterface::handleCloseEvent(dlg.windowHandle());
                return false;
            }
            // The dialog stays up while the run tears down.
            visibleAfterClose = visibleAfterClose || dlg.isVisible();
            return !dlg.isVisible();
        });
        QTimer::singleShot(0, dlg.m_btnActive, &QPushButton::click);
        QApplication::setActiveWindow(&dlg);
        const int result = dlg.exec();

        EXPECT_TRUE(closed);
        EXPECT_EQ(result, QDialog::Rejected);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(g_modulePort, 0) << "exec returned only after the connection was closed";
        EXPECT_FALSE(dlg.m_monitor.IsInActive());
        EXPECT_EQ(g_bMonitoring, 0u);
        EXPECT_TRUE(closer.m_texts.isEmpty());
    }
}

// A stray Esc during a run must not end the program and leave the outputs unwatched.
TEST_F(DialogRun, EscapeDuringARunKeepsTheRun) {
    CMonitorDlg dlg;
    CRunWatchdog watchdog(dlg);
    CMessageBoxCloser closer;
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    const QString read = QStringLiteral("rx ~0175");
    int readsAtEscape = 0;
    CScript script(dlg);
    script.Step(
        "running", [&] { return Running(dlg) && m_sim.CountLines(read) >= 1; },
        [&] {
            dlg.Edit(IDC_MAX_TEMP)->setFocus(Qt::TabFocusReason);
            QueueKey(dlg.windowHandle(), Qt::Key_Escape);
            readsAtEscape = m_sim.CountLines(read);
        });
    script.Step(
        "readings go on", [&] { return m_sim.CountLines(read) >= readsAtEscape + 2; },
        [&] {
            EXPECT_TRUE(dlg.isVisible());
            EXPECT_EQ(g_bMonitoring, 1u);
            EXPECT_TRUE(Running(dlg));
            QueueClick(dlg.m_btnActive);
        });
    QTimer::singleShot(0, dlg.m_btnActive, &QPushButton::click);
    EXPECT_TRUE(
        WaitUntil([&] { return script.Finished() && !dlg.m_monitor.IsInActive(); }, LINE_WAIT_MS));
    EXPECT_EQ(script.m_failedStep, "");
    EXPECT_TRUE(dlg.isVisible()) << "idle after the stop, still open";
    EXPECT_TRUE(closer.m_texts.isEmpty());
}
