// The dialog with the command line's presets and --start, on the offscreen platform against
// norvak-sim: the run starts without a click, as a click would start it, and Stop ends it.
#include "app/monitorapp.h"
#include "app/monitordlg.h"
#include "app/startretry.h"
#include "common/childprocess.h"
#include "common/simprocess.h"
#include "helpers.h"

#include "module/module.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace {

// An upper limit for a whole run, from showing the dialog to the end of the teardown; the waits
// return as soon as their condition holds.
constexpr int RUN_WAIT_MS = 15000;

// Has no SetUp: the tests need different temperatures, and one needs a COM 1 that cannot be
// opened, so each starts the simulator itself.
class DialogStart : public testing::Test {
protected:
    void TearDown() override { ModuleClose(); }

    // The application object with the options of `args`, as main() would make it.
    static CMonitorApp App(const QStringList& args) {
        CMonitorApp app;
        // The parser expects the program name first, as in argv. The check on its outcome is an
        // EXPECT because a fatal assertion cannot be used in a function that returns a value.
        const MonitorParseOutcome outcome =
            MonitorParseOptions(QStringList{QStringLiteral("norvak-monitor")} + args,
                                MonitorProgram::Dialog, "0", app.m_options);
        EXPECT_EQ(outcome.exitStatus, -1) << outcome.text;
        return app;
    }
    static QString Text(CMonitorDlg& dlg, int id) { return dlg.Edit(id)->text(); }
    static bool Running(CMonitorDlg& dlg) {
        return dlg.m_btnActive->text() == QLatin1String("Stop") && dlg.m_btnActive->isEnabled();
    }
    // Shows `dlg` and clicks Stop once a run is on and `ready` holds; true when the run then
    // ended and Active is back.
    static bool ShowAndStopWhen(CMonitorDlg& dlg, const std::function<bool()>& ready) {
        bool stopClicked = false;
        // Declared after stopClicked, which its lambda writes through a reference, so it is
        // destroyed first. It is also in place before show(), because with --start the run may
        // begin as soon as events are processed.
        CPoller poll([&] {
            // `ready` is asked only while a run is on, so fields left from before the start cannot
            // satisfy it.
            if (!Running(dlg) || !ready())
                return false;
            QueueClick(dlg.m_btnActive);
            stopClicked = true;
            return true;
        });
        dlg.show();
        return WaitUntil(
            [&] {
                // Without stopClicked this would hold at once: before the run the monitor is
                // inactive and the button already reads Active.
                return stopClicked && !dlg.m_monitor.IsInActive() &&
                       dlg.m_btnActive->text() == QLatin1String("Active");
            },
            RUN_WAIT_MS);
    }

    SimProcess m_sim;
};

TEST_F(DialogStart, StartPressesActiveOnceShownAndStopEndsTheRun) {
    // 35 lies between the preset maximum of 30 and the default of 40, so an alarm proves that the
    // preset reached the run.
    ASSERT_TRUE(StartOnCom(m_sim, {QStringLiteral("--temp"), QStringLiteral("35")}));
    const CMonitorApp app =
        App({QStringLiteral("--start"), QStringLiteral("--max-temp"), QStringLiteral("30")});
    CMonitorDlg dlg;
    CRunWatchdog watchdog(dlg);
    CMessageBoxCloser closer;
    // Fills the fields from the options and arranges the start, but sends nothing yet; the checks
    // below rely on that.
    app.PrepareDialog(dlg);
    EXPECT_EQ(Text(dlg, IDC_MAX_TEMP), QStringLiteral("30"));
    // No option was given for this field, so it keeps its default.
    EXPECT_EQ(Text(dlg, IDC_MIN_FREE_DISK), QStringLiteral("20"));
    EXPECT_EQ(m_sim.CountLines(QStringLiteral("rx ")), 0) << "nothing before the dialog runs";

    bool alarmSeen = false;
    EXPECT_TRUE(ShowAndStopWhen(dlg, [&] {
        // The preset maximum is the one in force: 35 C is over it.
        alarmSeen = Text(dlg, IDC_TEMPERATURE) == QLatin1String("35") && m_sim.Output(0) == 1 &&
                    Text(dlg, IDC_TEMP_ALARM) == QLatin1String("1");
        return alarmSeen;
    })) << m_sim.Tail().toStdString();
    EXPECT_TRUE(alarmSeen);
    EXPECT_TRUE(closer.m_texts.isEmpty()) << closer.m_texts.join(" | ").toStdString();
    EXPECT_EQ(g_modulePort, 0) << "the teardown closed the connection";
    EXPECT_TRUE(dlg.m_btnExit->isEnabled());
    EXPECT_EQ(m_sim.CountLines(QStringLiteral("rx #010000")), 1) << "one start only";
}

// An adapter plugged in after log-in: the start's error is shown in a box that blocks nothing,
// the start is tried again, and the run starts once the device is there.
TEST_F(DialogStart, StartErrorIsShownWithoutBlockingAndTriedAgainUntilTheDeviceAppears) {
    const QString link = m_sim.LinkPath();
    qputenv("NORVAK_COM1", link.toLocal8Bit());
    const CMonitorApp app = App({QStringLiteral("--start")});
    CMonitorDlg dlg;
    CRunWatchdog watchdog(dlg, 60);
    CMessageBoxCloser closer;
    app.PrepareDialog(dlg);
    dlg.show();
    ASSERT_TRUE(
        WaitUntil([&] { return VisibleMessageBox(dlg) != nullptr && dlg.m_btnActive->isEnabled(); },
                  RUN_WAIT_MS));
    QMessageBox* box = VisibleMessageBox(dlg);
    EXPECT_FALSE(box->isModal());
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("Norvak Initialize Error! Error Code=1\n") +
                                       link + QStringLiteral(": ")))
        << box->text().toStdString();
    EXPECT_EQ(dlg.m_btnActive->text(), QStringLiteral("Active"));

    ASSERT_TRUE(m_sim.Start({QStringLiteral("--temp"), QStringLiteral("25")}));
    EXPECT_TRUE(ShowAndStopWhen(dlg, [&] { return Text(dlg, IDC_TEMPERATURE) == "25"; }))
        << m_sim.Tail().toStdString();
    EXPECT_EQ(VisibleMessageBox(dlg), nullptr) << "closed once the run started";
    EXPECT_TRUE(closer.m_texts.isEmpty()) << "no modal box";
    EXPECT_EQ(m_sim.CountLines(QStringLiteral("rx #010000")), 1) << "one start, no tries after";
}

// The program itself: with --start and no device yet it keeps trying, starts once the device
// appears, and a stop signal ends it at once whether the error is shown or the run is on.
TEST_F(DialogStart, TheProgramTriesAgainAndAStopSignalEndsItAtAnyMoment) {
    constexpr int EXIT_MS = 3000;
    constexpr int TRY_MS = START_RETRY_MS * 3;
    const QString tryingAgain = QStringLiteral("trying again every");
    for (bool deviceAppears : {false, true}) {
        SCOPED_TRACE(deviceAppears);
        SimProcess sim;
        CChildProcess dialog;
        ASSERT_TRUE(dialog.Start(QString::fromLocal8Bit(NORVAK_MONITOR),
                                 {QStringLiteral("--start")}, ComEnvironment(sim.LinkPath())));
        ASSERT_TRUE(dialog.WaitForErr(tryingAgain, TRY_MS)) << dialog.Tail().toStdString();
        if (deviceAppears) {
            ASSERT_TRUE(sim.Start({QStringLiteral("--temp"), QStringLiteral("25")}));
            EXPECT_TRUE(sim.WaitForLine(QStringLiteral("rx ~0175"), TRY_MS))
                << sim.Tail().toStdString() << dialog.Tail().toStdString();
        }
        QElapsedTimer elapsed;
        elapsed.start();
        dialog.Signal(SIGTERM);
        EXPECT_EQ(dialog.WaitForExit(EXIT_MS), 0) << dialog.Tail().toStdString();
        EXPECT_EQ(dialog.Err().count(tryingAgain), 1) << "one line per reason, not per try";
        if (deviceAppears) {
            EXPECT_EQ(sim.CountLines(QStringLiteral("rx #010000")), 1);
        }
    }
}

TEST_F(DialogStart, WithoutStartNothingRunsAndPresetsAreShown) {
    ASSERT_TRUE(StartOnCom(m_sim, {QStringLiteral("--temp"), QStringLiteral("25")}));
    const CMonitorApp app =
        App({QStringLiteral("--com"), QStringLiteral("1"), QStringLiteral("--baud"),
             QStringLiteral("19200"), QStringLiteral("--address"), QStringLiteral("2")});
    CMonitorDlg dlg;
    app.PrepareDialog(dlg);
    dlg.show();
    // The condition never holds, so this gives an unwanted start 300 ms to show itself in the log.
    WaitUntil([] { return false; }, 300);
    EXPECT_EQ(Text(dlg, IDC_BAUD), QStringLiteral("19200"));
    EXPECT_EQ(Text(dlg, IDC_ADDRESS), QStringLiteral("2"));
    // Not preset, so the default of 40 stays beside the two preset fields.
    EXPECT_EQ(Text(dlg, IDC_MAX_TEMP), QStringLiteral("40"));
    EXPECT_FALSE(dlg.m_monitor.IsInActive());
    EXPECT_EQ(m_sim.CountLines(QStringLiteral("rx ")), 0);
}

// The alarm rules come from the command line alone (the dialog has no control for them) and
// are the run's: with an on-delay of 1 the output follows the second reading over the maximum.
TEST_F(DialogStart, AlarmRulesFromTheCommandLineGovernTheRun) {
    // 45 is over the default maximum of 40 from the first reading, so the on-delay alone decides
    // when the output switches.
    ASSERT_TRUE(StartOnCom(m_sim, {QStringLiteral("--temp"), QStringLiteral("45")}));
    // The four values differ, so two rules stored in each other's place would fail the checks
    // below. The disk deadband also covers the form with an equals sign.
    const CMonitorApp app =
        App({QStringLiteral("--temp-deadband"), QStringLiteral("2"),
             QStringLiteral("--disk-deadband=3"), QStringLiteral("--on-delay"), QStringLiteral("1"),
             QStringLiteral("--off-delay"), QStringLiteral("4"), QStringLiteral("--start")});
    CMonitorDlg dlg;
    CRunWatchdog watchdog(dlg);
    CMessageBoxCloser closer;
    // Read before PrepareDialog, so the 1 found afterwards can only come from the options.
    EXPECT_EQ(dlg.m_monitor.m_rules.onDelay, 0u) << "a dialog without options has none";
    app.PrepareDialog(dlg);
    const MonitorAlarmRules& rules = dlg.m_monitor.m_rules;
    EXPECT_EQ(rules.tempDeadband, 2u);
    EXPECT_EQ(rules.diskDeadband, 3u);
    EXPECT_EQ(rules.onDelay, 1u);
    EXPECT_EQ(rules.offDelay, 4u);

    EXPECT_TRUE(ShowAndStopWhen(dlg, [&] { return m_sim.Output(0) == 1; }))
        << m_sim.Tail().toStdString();
    // Counts the reads logged before the command that switches output 0 on. With an on-delay of 1
    // the first reading of 45 is held back and the second switches, which gives 2; reads after the
    // command do not count.
    int readsBeforeOn = 0;
    for (const QString& line : m_sim.Lines()) {
        if (line.startsWith(QLatin1String("rx #011001")))
            break;
        if (line.startsWith(QLatin1String("rx ~0175")))
            ++readsBeforeOn;
    }
    EXPECT_EQ(readsBeforeOn, 2) << m_sim.Tail().toStdString();
    EXPECT_TRUE(closer.m_texts.isEmpty()) << closer.m_texts.join(" | ").toStdString();
}

} // namespace
