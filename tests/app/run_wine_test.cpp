// A full run of the Windows program's dialog against norvak-sim behind COM1 under Wine: the
// test wrapper starts the simulator on the build machine, maps COM1 to its terminal, and hands
// over its log and a control file whose lines reach its standard input (CSimControl).
#include "app/monitordlg.h"
#include "helpers.h"
#include "wine/simcontrol.h"

#include "module/module.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

QString Text(CMonitorDlg& dlg, int id) {
    return dlg.Edit(id)->text();
}

bool Running(CMonitorDlg& dlg) {
    return dlg.m_btnActive->text() == QLatin1String("Stop") && dlg.m_btnActive->isEnabled();
}

} // namespace

TEST(DialogRunUnderWine, TemperatureAlarmSwitchesOutputZeroOnAndOffThroughCom1) {
    CSimControl sim;
    ASSERT_TRUE(sim.Available()) << "run under scripts/wine-run.sh --sim, which sets "
                                    "NORVAK_SIM_LOG and NORVAK_SIM_CONTROL";
    // COM 1 must be the port the wrapper mapped, not a device named by the environment.
    qunsetenv("NORVAK_COM1");
    ASSERT_TRUE(sim.Control("temp 25", "temp 25"));

    CMonitorDlg dlg;
    CRunWatchdog watchdog(dlg, 60);
    CMessageBoxCloser closer;
    dlg.show();

    enum class Step {
        WaitFirstReading,
        WaitAlarmOn,
        WaitAlarmOff,
        Stopping
    } step = Step::WaitFirstReading;
    bool on = false;
    bool off = false;
    CPoller poll([&] {
        switch (step) {
        case Step::WaitFirstReading:
            if (!Running(dlg) || Text(dlg, IDC_TEMPERATURE) != QLatin1String("25"))
                return false;
            sim.SkipAll();
            sim.Send("temp 45");
            step = Step::WaitAlarmOn;
            return false;
        case Step::WaitAlarmOn:
            // The field shows what the module acknowledged; the log, what it switched.
            on = on || sim.WaitForLine("out 0 1", 0);
            if (!on || Text(dlg, IDC_TEMP_ALARM) != QLatin1String("1"))
                return false;
            sim.Send("temp 39");
            step = Step::WaitAlarmOff;
            return false;
        case Step::WaitAlarmOff:
            off = off || sim.WaitForLine("out 0 0", 0);
            if (!off || Text(dlg, IDC_TEMP_ALARM) != QLatin1String("0"))
                return false;
            QueueClick(dlg.m_btnActive);
            step = Step::Stopping;
            return true;
        case Step::Stopping:
            return true;
        }
        return true;
    });

    // The whole run happens inside this click.
    dlg.m_btnActive->click();

    EXPECT_EQ(step, Step::Stopping) << sim.Tail();
    EXPECT_TRUE(closer.m_texts.isEmpty())
        << closer.m_texts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(Text(dlg, IDC_TEMPERATURE), QStringLiteral("39"));
    EXPECT_EQ(g_modulePort, 0) << "the teardown closed the connection";
    EXPECT_EQ(dlg.m_btnActive->text(), QStringLiteral("Active"));
    // From the start: the clear, output 0 on once, off once, and nothing switched after.
    CSimControl log;
    EXPECT_TRUE(log.WaitForLine("rx #010000", 0)) << log.Tail();
    EXPECT_TRUE(log.WaitForLine("out 0 1", 0)) << log.Tail();
    EXPECT_TRUE(log.WaitForLine("out 0 0", 0)) << log.Tail();
    EXPECT_FALSE(log.WaitForLine("out ", 0)) << log.Tail();
}
