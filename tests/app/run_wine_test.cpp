// A full run of the Windows program's dialog against norvak-sim behind COM1 under Wine: the
// test wrapper starts the simulator on the build machine, maps COM1 to its terminal, and hands
// over its log (NORVAK_SIM_LOG) and a control file whose lines reach its standard input
// (NORVAK_SIM_CONTROL).
#include "app/monitordlg.h"
#include "helpers.h"

#include "module/module.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// The simulator as the wrapper left it: its log to read, its control file to append to.
class CSimFiles {
public:
    bool Present() const { return !m_log.isEmpty() && !m_control.isEmpty(); }
    // Appends one control line.
    bool Send(const QString& line) {
        QFile file(m_control);
        if (!file.open(QIODevice::Append | QIODevice::Text))
            return false;
        return file.write((line + QLatin1Char('\n')).toLatin1()) > 0;
    }
    // Every log line so far.
    QStringList Lines() const {
        QFile file(m_log);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Output state as the log shows it (0 before any change).
    int Output(int channel) const {
        const QString prefix = QStringLiteral("out %1 ").arg(channel);
        const QStringList lines = Lines();
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            if (it->startsWith(prefix))
                return it->mid(prefix.size()).trimmed().toInt();
        }
        return 0;
    }

private:
    QString m_log = qEnvironmentVariable("NORVAK_SIM_LOG");
    QString m_control = qEnvironmentVariable("NORVAK_SIM_CONTROL");
};

QString Text(CMonitorDlg& dlg, int id) {
    return dlg.Edit(id)->text();
}

bool Running(CMonitorDlg& dlg) {
    return dlg.m_btnActive->text() == QLatin1String("Stop") && dlg.m_btnActive->isEnabled();
}

} // namespace

TEST(DialogRunUnderWine, TemperatureAlarmSwitchesOutputZeroOnAndOffThroughCom1) {
    CSimFiles sim;
    ASSERT_TRUE(sim.Present()) << "run under scripts/wine-run.sh --sim, which sets "
                                  "NORVAK_SIM_LOG and NORVAK_SIM_CONTROL";
    // COM 1 must be the port the wrapper mapped, not a device named by the environment.
    qunsetenv("NORVAK_COM1");
    ASSERT_TRUE(sim.Send(QStringLiteral("temp 25")));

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
    CPoller poll([&] {
        switch (step) {
        case Step::WaitFirstReading:
            if (!Running(dlg) || Text(dlg, IDC_TEMPERATURE) != QLatin1String("25"))
                return false;
            sim.Send(QStringLiteral("temp 45"));
            step = Step::WaitAlarmOn;
            return false;
        case Step::WaitAlarmOn:
            if (Text(dlg, IDC_TEMP_ALARM) != QLatin1String("1") || sim.Output(0) != 1)
                return false;
            sim.Send(QStringLiteral("temp 39"));
            step = Step::WaitAlarmOff;
            return false;
        case Step::WaitAlarmOff:
            if (Text(dlg, IDC_TEMP_ALARM) != QLatin1String("0") || sim.Output(0) != 0)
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

    const QStringList lines = sim.Lines();
    EXPECT_EQ(step, Step::Stopping) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(closer.m_texts.isEmpty())
        << closer.m_texts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(Text(dlg, IDC_TEMPERATURE), QStringLiteral("39"));
    EXPECT_EQ(g_modulePort, 0) << "the teardown closed the connection";
    EXPECT_EQ(dlg.m_btnActive->text(), QStringLiteral("Active"));
    // The module saw the clear first, then output 0 switched on once and off once.
    ASSERT_FALSE(lines.filter(QStringLiteral("rx ")).isEmpty());
    EXPECT_EQ(lines.filter(QStringLiteral("rx ")).first(), QStringLiteral("rx #010000"));
    EXPECT_EQ(lines.filter(QStringLiteral("out 0 1")).size(), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("out 0 0")).size(), 1);
}
