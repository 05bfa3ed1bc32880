// norvak-monitord's standard streams as the system may hand them over: closed, a journal or a
// plain pipe, a reader stalled from the start, and a device path that holds a newline.
#include "logfixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

constexpr int READS = 3;
constexpr int POLL_MS = 50;

const QStringList NO_DISK_ALARM = {QStringLiteral("--min-free"), QStringLiteral("0")};

class LogOutput : public LogDaemonTest {};

// Where descriptor `fd` of process `pid` leads.
QString DescriptorTarget(qint64 pid, int fd) {
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(fd));
}

// Started with standard input, output and error closed, each program finds the null device
// there, so nothing it opens later takes their numbers. Each reads on as usual and stops on
// SIGTERM with status 0 (before, the service's own log lines arrived as signals on descriptor
// 1 and it spun).
struct ClosedStreamsCase {
    const char* name;
    const char* program;
    QStringList args;
};

void PrintTo(const ClosedStreamsCase& c, std::ostream* os) {
    *os << c.name;
}

const ClosedStreamsCase CLOSED_STREAMS[] = {
    {"Service", NORVAK_MONITORD, NO_DISK_ALARM},
    {"Dialog",
     NORVAK_MONITOR,
     {QStringLiteral("--start"), QStringLiteral("--min-free"), QStringLiteral("0")}},
};

class ClosedStreams : public LogOutput, public testing::WithParamInterface<ClosedStreamsCase> {};

TEST_P(ClosedStreams, GetTheNullDeviceAndTheReadsGoOn) {
    const ClosedStreamsCase& c = GetParam();
    CChildProcess daemon;
    ASSERT_TRUE(StartDaemon(daemon, c.args, {.closed = true}, {}, QString::fromLatin1(c.program)));
    ASSERT_TRUE(WaitReads(READS)) << Trace(daemon);
    for (int fd = 0; fd <= 2; ++fd)
        EXPECT_EQ(DescriptorTarget(daemon.Pid(), fd), QStringLiteral("/dev/null")) << "fd " << fd;
    daemon.Signal(SIGTERM);
    EXPECT_EQ(daemon.WaitForExit(EXIT_WAIT_MS), 0) << Trace(daemon);
}

INSTANTIATE_TEST_SUITE_P(Programs, ClosedStreams, testing::ValuesIn(CLOSED_STREAMS),
                         [](const testing::TestParamInfo<ClosedStreamsCase>& param) {
                             return std::string(param.param.name);
                         });

// journald's prefix only where JOURNAL_STREAM names standard output itself; anywhere else a
// person reads: the local time and a level word.
struct FormCase {
    const char* name;
    CChildJournal journal; // what JOURNAL_STREAM names
    QStringList env;       // more environment
    const char* pattern;   // what the first line must match
};

void PrintTo(const FormCase& c, std::ostream* os) {
    *os << c.name;
}

const char TERMINAL_START[] =
    "^[0-9]{4}-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] notice: run started: COM 1 "
    "\\(";
const FormCase FORMS[] = {
    {"JournalNamesTheOutput", CChildJournal::Stdout, {}, "^<5>run started: COM 1 \\("},
    {"NoJournal", CChildJournal::No, {}, TERMINAL_START},
    // A journal stream inherited by a program whose output went elsewhere (`| less`).
    {"JournalNamesAnotherFile",
     CChildJournal::FromEnv,
     {QStringLiteral("JOURNAL_STREAM=1:1")},
     TERMINAL_START},
    {"JournalStreamGarbled",
     CChildJournal::FromEnv,
     {QStringLiteral("JOURNAL_STREAM=pipe")},
     TERMINAL_START},
};

class LogForms : public LogOutput, public testing::WithParamInterface<FormCase> {};

TEST_P(LogForms, FollowWhoReadsTheOutput) {
    const FormCase& c = GetParam();
    CChildProcess daemon;
    ASSERT_TRUE(StartDaemon(daemon, NO_DISK_ALARM, {.journal = c.journal}, c.env));
    const bool journal = c.journal == CChildJournal::Stdout;
    ASSERT_TRUE(WaitReads(1)) << Trace(daemon);
    daemon.Signal(SIGTERM);
    EXPECT_EQ(daemon.WaitForExit(EXIT_WAIT_MS), 0) << Trace(daemon);
    const QStringList lines = daemon.Lines();
    ASSERT_GE(lines.size(), 2) << Trace(daemon);
    EXPECT_TRUE(lines.first().contains(QRegularExpression(QString::fromLatin1(c.pattern))))
        << lines.first().toStdString();
    const QString stopped =
        journal ? QStringLiteral("<5>run stopped: ") : QStringLiteral("notice: run stopped: ");
    EXPECT_TRUE(WithoutTimeStamp(lines.last()).startsWith(stopped)) << lines.last().toStdString();
    // Every line in the same form.
    const QRegularExpression form(journal ? QStringLiteral("^<[3-6]>[a-z]")
                                          : QStringLiteral("^(error|warning|notice|info): "));
    for (const QString& line : lines)
        EXPECT_TRUE(WithoutTimeStamp(line).contains(form)) << line.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Streams, LogForms, testing::ValuesIn(FORMS),
                         [](const testing::TestParamInfo<FormCase>& param) {
                             return std::string(param.param.name);
                         });

// A reader that has stopped reading before the start (the pipe full already): the service
// reads on once a second and stops on SIGTERM within its teardown; the lines nobody read are
// lost, the monitoring is not.
TEST_F(LogOutput, AStalledReaderHoldsUpNeitherTheReadsNorTheStop) {
    CChildProcess daemon;
    ASSERT_TRUE(StartDaemon(daemon, NO_DISK_ALARM,
                            {.journal = CChildJournal::Stdout,
                             .pipeBytes = SMALL_PIPE_BYTES,
                             .prefill = true,
                             .unread = true}));
    ASSERT_TRUE(WaitReads(READS)) << m_sim.Tail().toStdString();
    ASSERT_GE(daemon.Unread(), SMALL_PIPE_BYTES) << "the pipe is full";
    daemon.Signal(SIGTERM);
    EXPECT_EQ(daemon.WaitForExit(EXIT_WAIT_MS), 0) << Trace(daemon);
    EXPECT_TRUE(SerialLockFiles(m_sim.LinkPath()).isEmpty()) << "the port was closed";
}

// A logged path with a newline (a metrics file named so) stays inside its line: journald sees
// one entry per event, never a line of the path's own that it would read as an entry of its
// own, at the priority the path forged.
TEST_F(LogOutput, ANewlineInALoggedPathStaysInItsLine) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("norvak\n<3>forged.prom"));
    CChildProcess daemon;
    ASSERT_TRUE(
        StartDaemon(daemon, NO_DISK_ALARM + QStringList{QStringLiteral("--metrics-file"), path}));
    ASSERT_TRUE(daemon.WaitForLine(QStringLiteral("<5>run started: "), LINE_WAIT_MS))
        << Trace(daemon);
    QDeadlineTimer written(LINE_WAIT_MS);
    while (!QFile::exists(path) && !written.hasExpired())
        QThread::msleep(POLL_MS);
    // A directory where the file was: no longer ours to replace, so each write fails.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkdir(path));
    QString line;
    ASSERT_TRUE(daemon.WaitForLine(QStringLiteral("<3>metrics file "), LINE_WAIT_MS, &line))
        << Trace(daemon);
    EXPECT_TRUE(line.contains(QStringLiteral("norvak\\n<3>forged.prom cannot be written")))
        << line.toStdString();
    daemon.Signal(SIGTERM);
    EXPECT_EQ(daemon.WaitForExit(EXIT_WAIT_MS), 0) << Trace(daemon);
    EXPECT_EQ(daemon.CountLines(QStringLiteral("<3>forged")), 0) << Trace(daemon);
    for (const QString& out : daemon.Lines())
        EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("^<[3-6]>[a-z]"))))
            << out.toStdString();
}

} // namespace
