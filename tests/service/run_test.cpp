// norvak-monitord against norvak-sim on a pseudo-terminal: the log lines of a run, the
// outputs the module saw, the stop signals, and the start errors.
#include "common/childprocess.h"
#include "common/simprocess.h"
#include "logfixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

class DaemonRun : public testing::Test {
protected:
    // Starts the simulator with `simArgs` and the daemon on it with `args`; fails the test
    // unless the run started.
    void StartRun(const QStringList& simArgs, const QStringList& args) {
        ASSERT_TRUE(m_sim.Start(simArgs))
            << "norvak-sim did not start (NORVAK_SIM=" << qgetenv("NORVAK_SIM").toStdString()
            << ")";
        ASSERT_TRUE(m_daemon.Start(NORVAK_MONITORD, args, ComEnvironment(m_sim.LinkPath()),
                                   {.journal = CChildJournal::Stdout}));
        ASSERT_TRUE(m_daemon.WaitForLine(QStringLiteral("<5>run started: COM 1 ("), LINE_WAIT_MS))
            << Trace();
    }
    // Waits for `count` more reads than the simulator has seen so far.
    bool WaitReads(int count) {
        for (int i = 0; i < count; ++i) {
            if (!m_sim.WaitForLine(QStringLiteral("rx ~0175"), LINE_WAIT_MS))
                return false;
        }
        return true;
    }
    // Stops the daemon with SIGTERM; its exit status.
    int Stop() {
        m_daemon.Signal(SIGTERM);
        return m_daemon.WaitForExit(EXIT_WAIT_MS);
    }
    std::string Trace() { return (m_daemon.Tail() + m_sim.Tail()).toStdString(); }

    SimProcess m_sim;
    CChildProcess m_daemon;
};

TEST_F(DaemonRun, CrossingBothWaysLogsEachSwitchOnceAndTheModuleFollows) {
    // A free share is never above 100 %: the disk alarm goes on with the first reading.
    ASSERT_NO_FATAL_FAILURE(StartRun({QStringLiteral("--temp"), QStringLiteral("25")},
                                     {QStringLiteral("--max-temp"), QStringLiteral("40"),
                                      QStringLiteral("--min-free"), QStringLiteral("100")}));
    QString line;
    EXPECT_TRUE(m_daemon.WaitForLine(QStringLiteral("<4>disk alarm on: "), LINE_WAIT_MS, &line))
        << Trace();
    EXPECT_TRUE(line.endsWith(QStringLiteral(" % free <= 100 %"))) << line.toStdString();
    ASSERT_TRUE(m_sim.WaitOutputs(0, 1, LINE_WAIT_MS)) << Trace();

    ASSERT_TRUE(m_sim.Control(QStringLiteral("temp 45"), QStringLiteral("temp 45")));
    EXPECT_TRUE(
        m_daemon.WaitForLine(QStringLiteral("<4>temperature alarm on: 45 C >= 40 C"), LINE_WAIT_MS))
        << Trace();
    EXPECT_TRUE(m_sim.WaitOutputs(1, 1, LINE_WAIT_MS)) << Trace();
    ASSERT_TRUE(WaitReads(2)) << Trace();

    ASSERT_TRUE(m_sim.Control(QStringLiteral("temp 39"), QStringLiteral("temp 39")));
    EXPECT_TRUE(
        m_daemon.WaitForLine(QStringLiteral("<4>temperature alarm off: 39 C < 40 C"), LINE_WAIT_MS))
        << Trace();
    EXPECT_TRUE(m_sim.WaitOutputs(0, 1, LINE_WAIT_MS)) << Trace();
    ASSERT_TRUE(WaitReads(2)) << Trace();

    EXPECT_EQ(Stop(), 0) << Trace();
    EXPECT_EQ(m_daemon.CountLines(QStringLiteral("<4>temperature alarm on")), 1) << Trace();
    EXPECT_EQ(m_daemon.CountLines(QStringLiteral("<4>temperature alarm off")), 1) << Trace();
    EXPECT_EQ(m_daemon.CountLines(QStringLiteral("<4>disk alarm on")), 1) << Trace();
    EXPECT_EQ(m_daemon.CountLines(QStringLiteral("<4>outputs 0 and 1 switched off (start)")), 1)
        << Trace();
    // Every command was confirmed at once: no line of its own.
    EXPECT_EQ(m_daemon.CountLines(QStringLiteral("<4>output ")), 0) << Trace();
    EXPECT_EQ(m_daemon.CountLines(QStringLiteral("<6>")), 0) << "no line per healthy reading";
    // journald reads the priority from every line.
    for (const QString& out : m_daemon.Lines())
        EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("^<[3-6]>[a-z]"))))
            << out.toStdString();
    // The module saw the clear first, then switched each output once (an output that is on
    // is sent again now and then, which switches nothing).
    const QStringList rx = m_sim.Lines().filter(QRegularExpression(QStringLiteral("^rx #")));
    EXPECT_EQ(rx.value(0), QStringLiteral("rx #010000")) << Trace();
    const QStringList out = m_sim.Lines().filter(QRegularExpression(QStringLiteral("^out ")));
    EXPECT_EQ(out, (QStringList{QStringLiteral("out 1 1"), QStringLiteral("out 0 1"),
                                QStringLiteral("out 0 0")}))
        << Trace();
}

// A module that loses power comes back with its outputs off and says nothing of it: the
// alarm's output is on again within the refresh interval, whether the module was silent long
// enough to miss reads (then at its first answer, logged once) or restarted between two reads.
struct RestartCase {
    const char* name;
    int silentMs;
    QStringList rules;
    // Temperatures set before the restart, the alarm on throughout.
    QStringList temps;
    bool logged; // the daemon says the output was sent again
};

void PrintTo(const RestartCase& c, std::ostream* os) {
    *os << c.name;
}

class DaemonRestart : public DaemonRun, public testing::WithParamInterface<RestartCase> {};

TEST_P(DaemonRestart, TheAlarmOutputIsOnAgainWithinTheRefreshInterval) {
    const RestartCase& c = GetParam();
    QStringList args = {QStringLiteral("--max-temp"), QStringLiteral("40"),
                        QStringLiteral("--min-free"), QStringLiteral("0")};
    args += c.rules;
    ASSERT_NO_FATAL_FAILURE(StartRun({QStringLiteral("--temp"), QStringLiteral("45")}, args));
    ASSERT_TRUE(m_sim.WaitForLine(QStringLiteral("out 0 1"), LINE_WAIT_MS)) << Trace();
    for (const QString& temp : c.temps) {
        ASSERT_TRUE(m_sim.Control(QStringLiteral("temp ") + temp, QStringLiteral("temp ") + temp));
        ASSERT_TRUE(WaitReads(2)) << Trace();
    }
    ASSERT_EQ(m_sim.Output(0), 1) << Trace();

    const QString silent = QString::number(c.silentMs);
    ASSERT_TRUE(m_sim.Control(QStringLiteral("fault restart ") + silent,
                              QStringLiteral("restart: outputs off, silent for ") + silent))
        << Trace();
    ASSERT_EQ(m_sim.Output(0), 0);
    // The silence, then at most the ten readings of the refresh rhythm and one to spare.
    ASSERT_TRUE(m_sim.WaitForLine(QStringLiteral("out 0 1"), c.silentMs + 11000)) << Trace();

    EXPECT_EQ(Stop(), 0) << Trace();
    EXPECT_EQ(m_daemon.CountLines(QStringLiteral("<4>temperature alarm off")), 0) << Trace();
    EXPECT_EQ(m_daemon.CountLines(
                  QStringLiteral("<4>output 0 on: sent again, the module may have restarted")),
              c.logged ? 1 : 0)
        << Trace();
}

const RestartCase RESTART_CASES[] = {
    {"SilentFor3s", 3000, {}, {}, true},
    {"BetweenTwoReads", 0, {}, {}, false},
    {"DuringADeadbandsHold",
     0,
     {QStringLiteral("--temp-deadband"), QStringLiteral("10")},
     {QStringLiteral("35")},
     false},
};

INSTANTIATE_TEST_SUITE_P(Module, DaemonRestart, testing::ValuesIn(RESTART_CASES),
                         [](const testing::TestParamInfo<RestartCase>& param) {
                             return std::string(param.param.name);
                         });

// A 2-wire adapter that hands back every byte sent: the echo is taken off, the run reads and
// switches as on any line, and the start line says so once.
TEST_F(DaemonRun, AnEchoingAdapterIsReadThroughAndToldInTheStartLine) {
    ASSERT_NO_FATAL_FAILURE(
        StartRun({QStringLiteral("--temp"), QStringLiteral("45"), QStringLiteral("--fault"),
                  QStringLiteral("echo")},
                 {QStringLiteral("--max-temp"), QStringLiteral("40"), QStringLiteral("--min-free"),
                  QStringLiteral("0"), QStringLiteral("--log-readings")}));
    EXPECT_TRUE(m_daemon.WaitForLine(QStringLiteral("<6>reading: 45 C, "), LINE_WAIT_MS))
        << Trace();
    EXPECT_TRUE(m_sim.WaitOutputs(1, 0, LINE_WAIT_MS)) << Trace();
    EXPECT_EQ(Stop(), 0) << Trace();
    EXPECT_EQ(m_daemon.CountLines(QStringLiteral("<5>run started: ")), 1) << Trace();
    EXPECT_EQ(m_daemon.Lines().filter(QStringLiteral("the adapter echoes what is sent")).size(), 1)
        << Trace();
    EXPECT_EQ(m_daemon.CountLines(QStringLiteral("<3>")), 0) << "no failed exchange\n" << Trace();
}

TEST_F(DaemonRun, HealthyReadingsAreLoggedOnlyWhenAsked) {
    ASSERT_NO_FATAL_FAILURE(StartRun(
        {QStringLiteral("--temp"), QStringLiteral("25")},
        {QStringLiteral("--log-readings"), QStringLiteral("--min-free"), QStringLiteral("0")}));
    QString line;
    ASSERT_TRUE(m_daemon.WaitForLine(QStringLiteral("<6>reading: 25 C, "), LINE_WAIT_MS, &line))
        << Trace();
    EXPECT_TRUE(line.endsWith(QStringLiteral(" % free, outputs 0 0"))) << line.toStdString();
    EXPECT_EQ(Stop(), 0) << Trace();
}

TEST_F(DaemonRun, SilentModuleLogsItsBeginningAndEndOnce) {
    ASSERT_NO_FATAL_FAILURE(StartRun({QStringLiteral("--temp"), QStringLiteral("25")},
                                     {QStringLiteral("--min-free"), QStringLiteral("0")}));
    ASSERT_TRUE(WaitReads(1)) << Trace();
    ASSERT_TRUE(m_sim.Control(QStringLiteral("fault silence"), QStringLiteral("fault silence on")));
    EXPECT_TRUE(m_daemon.WaitForLine(QStringLiteral("<3>temperature reads failing: code 6: "),
                                     LINE_WAIT_MS))
        << Trace();
    // The fault lasts several readings: still one line.
    ASSERT_TRUE(WaitReads(3)) << Trace();
    ASSERT_TRUE(
        m_sim.Control(QStringLiteral("fault silence off"), QStringLiteral("fault silence off")));
    EXPECT_TRUE(m_daemon.WaitForLine(QStringLiteral("<4>temperature reads back: 25 C after "),
                                     LINE_WAIT_MS))
        << Trace();
    ASSERT_TRUE(WaitReads(2)) << Trace();

    EXPECT_EQ(Stop(), 0) << Trace();
    EXPECT_EQ(m_daemon.CountLines(QStringLiteral("<3>temperature reads failing")), 1) << Trace();
    EXPECT_EQ(m_daemon.CountLines(QStringLiteral("<4>temperature reads back")), 1) << Trace();
    // The failed reads call for the alarm at once, and the reading back ends it; the silent
    // module does not take the command: once not confirmed, then confirmed when it answers
    // again, for whichever state the tick sent then.
    EXPECT_EQ(
        m_daemon.CountLines(QStringLiteral("<4>temperature alarm on: the read failed (9999)")), 1)
        << Trace();
    EXPECT_EQ(m_daemon.CountLines(QStringLiteral("<4>temperature alarm off: 25 C < 40 C")), 1)
        << Trace();
    EXPECT_EQ(m_daemon.CountLines(QStringLiteral(
                  "<3>output 0 on: not confirmed by the module (code 6), sent again")),
              1)
        << Trace();
    const QStringList confirmed = m_daemon.Lines().filter(
        QRegularExpression(QStringLiteral("^<4>output 0 (on|off): confirmed$")));
    ASSERT_EQ(confirmed.size(), 1) << Trace();
    // The module took the alarm for a reading only if it answered the "on" command first.
    const int on = confirmed[0].contains(QStringLiteral(" on: ")) ? 1 : 0;
    EXPECT_EQ(m_sim.CountLines(QStringLiteral("out 0 1")), on) << Trace();
    EXPECT_EQ(m_sim.Output(0), 0) << Trace();
}

TEST_F(DaemonRun, PulledAndReturnedDeviceLogsGoneAndBackOnce) {
    ASSERT_NO_FATAL_FAILURE(StartRun({QStringLiteral("--temp"), QStringLiteral("25")},
                                     {QStringLiteral("--min-free"), QStringLiteral("0")}));
    ASSERT_TRUE(WaitReads(1)) << Trace();
    ASSERT_TRUE(m_sim.Control(QStringLiteral("hangup"), QStringLiteral("hangup")));
    QString line;
    EXPECT_TRUE(m_daemon.WaitForLine(QStringLiteral("<3>device gone: ") + m_sim.LinkPath() +
                                         QStringLiteral(": code "),
                                     LINE_WAIT_MS, &line))
        << Trace();
    // Let it stay away for a few readings: the reads go on failing without a line each.
    ASSERT_TRUE(m_daemon.WaitForLine(
        QStringLiteral("<3>output 0 on: not confirmed by the module (code "), LINE_WAIT_MS))
        << Trace();
    ASSERT_TRUE(m_sim.Control(QStringLiteral("reappear"), QStringLiteral("ready ")));
    EXPECT_TRUE(m_daemon.WaitForLine(QStringLiteral("<4>device back: ") + m_sim.LinkPath() +
                                         QStringLiteral("; reads back at 25 C after "),
                                     LINE_WAIT_MS))
        << Trace();
    ASSERT_TRUE(WaitReads(2)) << Trace();

    EXPECT_EQ(Stop(), 0) << Trace();
    EXPECT_EQ(m_daemon.CountLines(QStringLiteral("<3>device gone")), 1) << Trace();
    EXPECT_EQ(m_daemon.CountLines(QStringLiteral("<4>device back")), 1) << Trace();
    EXPECT_EQ(m_daemon.CountLines(QStringLiteral("<3>temperature reads failing")), 0) << Trace();
    // The output command sent once the device was back put output 0 where it belongs, and
    // was confirmed.
    EXPECT_EQ(m_daemon.Lines()
                  .filter(QRegularExpression(QStringLiteral("^<4>output 0 (on|off): confirmed$")))
                  .size(),
              1)
        << Trace();
    EXPECT_EQ(m_sim.Output(0), 0);
}

// Each stop signal ends the run as Stop does; a second one during the teardown changes
// nothing.
struct StopSignal {
    int number;
};

void PrintTo(const StopSignal& s, std::ostream* os) {
    *os << "SIG" << sigabbrev_np(s.number);
}

class DaemonStop : public DaemonRun, public testing::WithParamInterface<StopSignal> {};

TEST_P(DaemonStop, TearsDownClosesThePortAndExitsZero) {
    const int signal = GetParam().number;
    ASSERT_NO_FATAL_FAILURE(StartRun({QStringLiteral("--temp"), QStringLiteral("25")},
                                     {QStringLiteral("--min-free"), QStringLiteral("0")}));
    ASSERT_TRUE(WaitReads(1)) << Trace();
    const QString lock = SerialLockFiles(m_sim.LinkPath()).value(0);
    EXPECT_FALSE(lock.isEmpty()) << "the open port holds its lock file";

    m_daemon.Signal(signal);
    const QString name = QString::fromLatin1(sigabbrev_np(signal));
    ASSERT_TRUE(m_daemon.WaitForLine(QStringLiteral("<5>stopping on SIG") + name, LINE_WAIT_MS))
        << Trace();
    m_daemon.Signal(signal);
    EXPECT_TRUE(m_daemon.WaitForLine(QStringLiteral("<5>run stopped: ") + m_sim.LinkPath() +
                                         QStringLiteral(" closed after "),
                                     LINE_WAIT_MS))
        << Trace();
    EXPECT_EQ(m_daemon.WaitForExit(EXIT_WAIT_MS), 0) << Trace();
    EXPECT_TRUE(SerialLockFiles(m_sim.LinkPath()).isEmpty()) << "the lock file is gone";
    EXPECT_TRUE(m_daemon.Err().isEmpty()) << Trace();
    EXPECT_EQ(m_daemon.CountLines(QStringLiteral("<5>stopping on")), 1) << Trace();
    // Nothing was sent to the module after the stop: the outputs keep their states.
    const QStringList lines = m_sim.Lines();
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^rx #"))).size(), 1) << Trace();

    // The port is free for the next program.
    CChildProcess next;
    ASSERT_TRUE(next.Start(NORVAK_MONITORD, {QStringLiteral("--min-free"), QStringLiteral("0")},
                           ComEnvironment(m_sim.LinkPath()), {.journal = CChildJournal::Stdout}));
    EXPECT_TRUE(next.WaitForLine(QStringLiteral("<5>run started: "), LINE_WAIT_MS))
        << next.Tail().toStdString();
    next.Signal(SIGTERM);
    EXPECT_EQ(next.WaitForExit(EXIT_WAIT_MS), 0) << next.Tail().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Signals, DaemonStop,
                         testing::Values(StopSignal{SIGTERM}, StopSignal{SIGINT},
                                         StopSignal{SIGHUP}),
                         [](const testing::TestParamInfo<StopSignal>& param) {
                             return std::string("SIG") + sigabbrev_np(param.param.number);
                         });

// A start that fails: the dialog's two lines on standard error, status 1, no run.
struct StartErrorCase {
    const char* name;
    QStringList simArgs; // empty: no simulator, COM 1 names a missing device
    QStringList args;
    const char* firstLine;
    const char* detail; // how the second line ends
};

void PrintTo(const StartErrorCase& c, std::ostream* os) {
    *os << c.name;
}

const StartErrorCase START_ERRORS[] = {
    {"NoDevice",
     {},
     {},
     "error: Norvak Initialize Error! Error Code=1",
     "No such device. Check the COM number"},
    {"AddressOutOfRange",
     {QStringLiteral("--temp"), QStringLiteral("25")},
     {QStringLiteral("--address"), QStringLiteral("0")},
     "error: Norvak Initialize Error! Error Code=102",
     ""},
    {"ClearNotAcknowledged",
     {QStringLiteral("--fault"), QStringLiteral("silence")},
     {},
     "error: Failed to clear all D/O status! Error Code=6",
     "Timeout: no complete answer within 300 ms. Check"},
    {"PortBusy",
     {QStringLiteral("--temp"), QStringLiteral("25")},
     {},
     "error: Norvak Initialize Error! Error Code=3",
     "Port busy. Another program holds the port"},
};

class DaemonStartError : public DaemonRun, public testing::WithParamInterface<StartErrorCase> {};

TEST_P(DaemonStartError, SaysWhatTheDialogSaysAndExitsOne) {
    const StartErrorCase& c = GetParam();
    QString device = m_sim.LinkPath() + QStringLiteral(".absent");
    CChildProcess holder;
    if (!c.simArgs.isEmpty()) {
        ASSERT_TRUE(m_sim.Start(c.simArgs));
        device = m_sim.LinkPath();
    }
    if (std::string(c.name) == "PortBusy") {
        ASSERT_TRUE(holder.Start(NORVAK_MONITORD,
                                 {QStringLiteral("--min-free"), QStringLiteral("0")},
                                 ComEnvironment(device), {.journal = CChildJournal::Stdout}));
        ASSERT_TRUE(holder.WaitForLine(QStringLiteral("<5>run started: "), LINE_WAIT_MS))
            << holder.Tail().toStdString();
    }
    ASSERT_TRUE(m_daemon.Start(NORVAK_MONITORD, c.args, ComEnvironment(device),
                               {.journal = CChildJournal::Stdout}));
    EXPECT_EQ(m_daemon.WaitForExit(EXIT_WAIT_MS), 1) << Trace();
    const QStringList errors = m_daemon.Err().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(errors.size(), 2) << Trace();
    // Standard error is no journal's here: each line has its time stamp and level word.
    EXPECT_NE(WithoutTimeStamp(errors[0]), errors[0]) << Trace();
    EXPECT_EQ(WithoutTimeStamp(errors[0]), QString::fromLatin1(c.firstLine));
    EXPECT_TRUE(WithoutTimeStamp(errors[1]).startsWith(QStringLiteral("error: "))) << Trace();
    EXPECT_TRUE(errors[1].contains(QString::fromLatin1(c.detail))) << Trace();
    EXPECT_TRUE(m_daemon.Lines().isEmpty()) << Trace();
    if (holder.Pid() > 0) {
        holder.Signal(SIGTERM);
        EXPECT_EQ(holder.WaitForExit(EXIT_WAIT_MS), 0) << holder.Tail().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Starts, DaemonStartError, testing::ValuesIn(START_ERRORS),
                         [](const testing::TestParamInfo<StartErrorCase>& param) {
                             return std::string(param.param.name);
                         });

// An empty lock file left for the port (a program killed a minute ago while it wrote it) no
// longer keeps the port busy: the open removes it and the log says so.
TEST_F(DaemonRun, AStaleLockFileIsRemovedAndLogged) {
    ASSERT_TRUE(m_sim.Start({}));
    QString name = m_sim.LinkPath();
    name.replace('/', '_').prepend(QStringLiteral("LCK.."));
    QString lock;
    for (const char* dir : {"/var/lock", "/run/lock"}) {
        if (QFileInfo(QString::fromLatin1(dir)).isWritable()) {
            lock = QDir(QString::fromLatin1(dir)).filePath(name);
            break;
        }
    }
    if (lock.isEmpty())
        GTEST_SKIP() << "no writable lock directory";
    QFile stale(lock);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    EXPECT_TRUE(stale.setFileTime(QDateTime::currentDateTime().addSecs(-60),
                                  QFileDevice::FileModificationTime));
    stale.close();
    ASSERT_TRUE(m_daemon.Start(NORVAK_MONITORD, {}, ComEnvironment(m_sim.LinkPath()),
                               {.journal = CChildJournal::Stdout}));
    QString line;
    const bool logged = m_daemon.WaitForLine(QStringLiteral("<4>") + m_sim.LinkPath() +
                                                 QStringLiteral(": removed stale lock file"),
                                             LINE_WAIT_MS, &line);
    QFile::remove(lock); // whatever the outcome: never leave a lock behind
    EXPECT_TRUE(logged) << Trace();
    EXPECT_TRUE(WaitReads(1)) << Trace();
    EXPECT_EQ(Stop(), 0) << Trace();
}

// The dialog on a log-out or a kill: SIGTERM stops the run and tears it down as Exit does
// (port closed, the metrics file says the run stopped), then the program ends with 0.
TEST(DialogStopSignal, SigtermTearsTheRunDownLikeExit) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString metrics = dir.filePath(QStringLiteral("norvak.prom"));
    CChildProcess dialog;
    ASSERT_TRUE(dialog.Start(NORVAK_MONITOR,
                             {QStringLiteral("--start"), QStringLiteral("--min-free"),
                              QStringLiteral("0"), QStringLiteral("--metrics-file"), metrics},
                             ComEnvironment(sim.LinkPath()), {.journal = CChildJournal::Stdout}));
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(sim.WaitForLine(QStringLiteral("rx ~0175"), LINE_WAIT_MS))
            << sim.Tail().toStdString();
    ASSERT_FALSE(SerialLockFiles(sim.LinkPath()).isEmpty());

    dialog.Signal(SIGTERM);
    EXPECT_EQ(dialog.WaitForExit(EXIT_WAIT_MS), 0) << dialog.Tail().toStdString();
    EXPECT_TRUE(SerialLockFiles(sim.LinkPath()).isEmpty()) << "the port is closed";
    QFile file(metrics);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("norvak_running{com=\"1\"} 0"));
}

} // namespace
