// norvak-monitord watching several modules on one simulated line: each module's own alarm and
// output, its own log lines, and a module that stops answering costing the others nothing.
#include "common/childprocess.h"
#include "common/simprocess.h"
#include "logfixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

QString ReadText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class DaemonLine : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    std::string Trace() { return (m_daemon.Tail(30) + m_sim.Tail(30)).toStdString(); }
    // True when the simulator's log line `line` is a read of module `address`.
    static bool IsRead(const QString& line, int address) {
        return line.startsWith(QStringLiteral("rx ~%1").arg(address, 2, 10, QLatin1Char('0')));
    }
    // Reads of module `address` the simulator logged between its lines `from` and `to`.
    int ReadsBetween(int address, int from, int to) {
        const QStringList lines = m_sim.Lines();
        int count = 0;
        for (int i = from; i < to && i < lines.size(); ++i)
            count += IsRead(lines[i], address) ? 1 : 0;
        return count;
    }

    // Waits until module `address` was read `count` times after the simulator's line `from`;
    // the index just past the last of them, or -1 when not within timeoutMs.
    int WaitReadsAfter(int address, int from, int count, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        do {
            const QStringList lines = m_sim.Lines();
            int seen = 0;
            for (int i = from; i < lines.size(); ++i) {
                seen += IsRead(lines[i], address) ? 1 : 0;
                if (seen == count)
                    return i + 1;
            }
            QThread::msleep(50);
        } while (clock.elapsed() < timeoutMs);
        return -1;
    }

    QTemporaryDir m_dir;
    SimProcess m_sim;
    CChildProcess m_daemon;
};

TEST_F(DaemonLine, EachModuleHasItsOwnAlarmAndOneThatStopsAnsweringCostsTheOthersNothing) {
    const QString metrics = m_dir.filePath(QStringLiteral("norvak.prom"));
    ASSERT_TRUE(m_sim.Start({QStringLiteral("--address"), QStringLiteral("1-3"),
                             QStringLiteral("--temp"), QStringLiteral("25")}));
    ASSERT_TRUE(m_daemon.Start(
        NORVAK_MONITORD,
        {QStringLiteral("--address"), QStringLiteral("1-3"), QStringLiteral("--max-temp"),
         QStringLiteral("40"), QStringLiteral("--min-free"), QStringLiteral("0"),
         QStringLiteral("--metrics-file"), metrics},
        ComEnvironment(m_sim.LinkPath()), {.journal = CChildJournal::Stdout}));
    for (int address : {1, 2, 3})
        ASSERT_TRUE(m_daemon.WaitForLine(
            QStringLiteral("<5>module %1: run started: COM 1 (").arg(address), LINE_WAIT_MS))
            << Trace();

    // One module too hot: its output alone goes on, and its line says which module.
    ASSERT_TRUE(m_sim.Control(QStringLiteral("@2 temp 45"), QStringLiteral("@2 temp 45")));
    EXPECT_TRUE(m_daemon.WaitForLine(
        QStringLiteral("<4>module 2: temperature alarm on: 45 C >= 40 C"), LINE_WAIT_MS))
        << Trace();
    EXPECT_TRUE(m_sim.WaitForLine(QStringLiteral("@2 out 0 1"), LINE_WAIT_MS)) << Trace();
    EXPECT_EQ(m_sim.CountLines(QStringLiteral("@1 out 0 1")), 0) << Trace();
    EXPECT_EQ(m_sim.CountLines(QStringLiteral("@3 out 0 1")), 0) << Trace();

    // Module 3 goes silent: told once, tried at growing intervals while the others are read.
    ASSERT_TRUE(
        m_sim.Control(QStringLiteral("@3 fault silence"), QStringLiteral("@3 fault silence on")));
    ASSERT_TRUE(m_daemon.WaitForLine(QStringLiteral("<3>module 3: not answering after 3 failed "
                                                    "reads in a row"),
                                     LINE_WAIT_MS))
        << Trace();
    const int silentFrom = static_cast<int>(m_sim.Lines().size());
    // Two tries of module 3 after it was given up on: 2 s apart, then 4 s.
    const int silentTo = WaitReadsAfter(3, silentFrom, 2, LINE_WAIT_MS);
    ASSERT_GT(silentTo, 0) << Trace();
    EXPECT_GE(ReadsBetween(1, silentFrom, silentTo), 3) << Trace();
    EXPECT_GE(ReadsBetween(2, silentFrom, silentTo), 3) << Trace();
    EXPECT_LE(ReadsBetween(3, silentFrom, silentTo), 2) << Trace();
    const QString during = ReadText(metrics);
    EXPECT_TRUE(during.contains(QStringLiteral("norvak_module_up{com=\"1\",address=\"3\"} 0")))
        << during.toStdString();
    EXPECT_TRUE(during.contains(
        QStringLiteral("norvak_alarm{com=\"1\",address=\"3\",alarm=\"temperature\"} 1")))
        << "a module that does not answer is too hot as far as anyone knows\n"
        << during.toStdString();

    ASSERT_TRUE(m_sim.Control(QStringLiteral("@3 fault off"), QStringLiteral("@3 fault all off")));
    EXPECT_TRUE(m_daemon.WaitForLine(QStringLiteral("<4>module 3: answers again"), 40000))
        << Trace();
    EXPECT_TRUE(m_daemon.WaitForLine(
        QStringLiteral("<4>module 3: temperature alarm off: 25 C < 40 C"), LINE_WAIT_MS))
        << Trace();

    m_daemon.Signal(SIGTERM);
    EXPECT_EQ(m_daemon.WaitForExit(EXIT_WAIT_MS), 0) << Trace();
    for (int address : {1, 2, 3})
        EXPECT_EQ(m_daemon.CountLines(QStringLiteral("<5>module %1: run stopped: ").arg(address)),
                  1)
            << Trace();
    EXPECT_EQ(m_daemon.CountLines(QStringLiteral("<5>stopping on SIGTERM")), 1) << Trace();
    // Every line but the service's own names its module.
    for (const QString& line : m_daemon.Lines())
        EXPECT_TRUE(line.contains(
            QRegularExpression(QStringLiteral("^<[3-6]>(module [1-3]: |stopping on )"))))
            << line.toStdString();
}

// Replies carry no address: a module that answers 350 ms late, after its exchange has timed
// out, must never have its reply taken as its neighbour's reading. On a line timed as a real
// one at 9600 baud, half duplex, the service never sends into a reply (no collision).
TEST_F(DaemonLine, ALateReplyIsNeverANeighboursReadingAndNothingCollides) {
    ASSERT_TRUE(
        m_sim.Start({QStringLiteral("--address"), QStringLiteral("1-3"), QStringLiteral("--temp"),
                     QStringLiteral("25"), QStringLiteral("--line-timing"),
                     QStringLiteral("--baud"), QStringLiteral("9600")}));
    ASSERT_TRUE(m_sim.Control(QStringLiteral("@2 temp 45"), QStringLiteral("@2 temp 45")));
    ASSERT_TRUE(
        m_sim.Control(QStringLiteral("@2 fault late=350"), QStringLiteral("@2 fault late on")));
    ASSERT_TRUE(m_daemon.Start(
        NORVAK_MONITORD,
        {QStringLiteral("--address"), QStringLiteral("1-3"), QStringLiteral("--max-temp"),
         QStringLiteral("40"), QStringLiteral("--min-free"), QStringLiteral("0"),
         QStringLiteral("--log-readings")},
        ComEnvironment(m_sim.LinkPath()), {.journal = CChildJournal::Stdout}));
    // Module 2's late replies: each one a failed read of its own, never module 3's.
    ASSERT_TRUE(m_daemon.WaitForLine(QStringLiteral("<3>module 2: not answering after 3 failed "
                                                    "reads in a row"),
                                     LINE_WAIT_MS))
        << Trace();
    const int from = static_cast<int>(m_sim.Lines().size());
    ASSERT_GT(WaitReadsAfter(2, from, 2, LINE_WAIT_MS), 0) << Trace();
    ASSERT_GT(WaitReadsAfter(3, from, 5, LINE_WAIT_MS), 0) << Trace();
    m_daemon.Signal(SIGTERM);
    EXPECT_EQ(m_daemon.WaitForExit(EXIT_WAIT_MS), 0) << Trace();

    EXPECT_GT(m_daemon.CountLines(QStringLiteral("<6>module 3: reading: 25 C")), 5) << Trace();
    EXPECT_GT(m_daemon.CountLines(QStringLiteral("<6>module 1: reading: 25 C")), 5) << Trace();
    for (int address : {1, 3}) {
        EXPECT_EQ(m_daemon.CountLines(QStringLiteral("<6>module %1: reading: 45 C").arg(address)),
                  0)
            << Trace();
        EXPECT_EQ(
            m_daemon.CountLines(QStringLiteral("<4>module %1: temperature alarm on").arg(address)),
            0)
            << Trace();
    }
    EXPECT_EQ(m_sim.CountLines(QStringLiteral("collision")), 0) << Trace();
    EXPECT_GT(m_sim.CountLines(QStringLiteral("@2 ")), 0) << "the late module was asked";
}

} // namespace
