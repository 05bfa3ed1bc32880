// norvak-monitord under a systemd that has stopped reading its notify socket: the socket's
// queue fills within a dozen readings, and then the readings, the outputs and the stop go on
// as if it were read (before, the service froze in its send once the queue was full).
#include "logfixture.h"
#include "notifyreceiver.h"

#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// A minute of readings: the queue is full after about 11 of them, where the freeze began.
constexpr int RUN_MS = 60000;

struct StallCase {
    const char* name;
    NotifyAddressKind kind;
};

void PrintTo(const StallCase& c, std::ostream* os) {
    *os << c.name;
}

const StallCase STALL_CASES[] = {
    {"Path", NotifyAddressKind::Path},
    {"Abstract", NotifyAddressKind::Abstract},
};

class NotifyStall : public LogDaemonTest, public testing::WithParamInterface<StallCase> {};

TEST_P(NotifyStall, ReadsSwitchesAndStopsWhileNobodyReadsTheSocket) {
    CNotifyReceiver systemd(GetParam().kind);
    ASSERT_TRUE(systemd.Bound()) << systemd.Address();
    CChildProcess daemon;
    ASSERT_TRUE(
        StartDaemon(daemon,
                    {QStringLiteral("--max-temp"), QStringLiteral("40"),
                     QStringLiteral("--min-free"), QStringLiteral("0")},
                    {.journal = CChildJournal::Stdout},
                    {QStringLiteral("NOTIFY_SOCKET=") + QString::fromStdString(systemd.Address()),
                     QStringLiteral("WATCHDOG_USEC=10000000")}));

    QDeadlineTimer run(RUN_MS);
    int reads = 0;
    bool hot = false;
    while (!run.hasExpired()) {
        ASSERT_TRUE(m_sim.WaitForLine(QStringLiteral("rx ~0175"), LINE_WAIT_MS))
            << "no read for " << LINE_WAIT_MS << " ms after " << reads << " reads\n"
            << Trace(daemon);
        ++reads;
        // Once the queue is full the module gets hot: the alarm must still reach it.
        if (!hot && daemon.CountLines(QStringLiteral("<4>notify socket ")) > 0) {
            ASSERT_TRUE(m_sim.Control(QStringLiteral("temp 60"), QStringLiteral("temp 60")));
            ASSERT_TRUE(m_sim.WaitOutputs(1, 0, LINE_WAIT_MS)) << Trace(daemon);
            hot = true;
        }
    }
    EXPECT_TRUE(hot) << "the socket's queue never filled\n" << Trace(daemon);

    daemon.Signal(SIGTERM);
    EXPECT_EQ(daemon.WaitForExit(EXIT_WAIT_MS), 0) << Trace(daemon);
    // The drops are told once, with no line per dropped message.
    EXPECT_EQ(daemon.CountLines(QStringLiteral("<4>notify socket ")), 1) << Trace(daemon);
    const std::vector<std::string> got = systemd.Received();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front().rfind("READY=1\n", 0), 0u) << got.front();
}

INSTANTIATE_TEST_SUITE_P(Sockets, NotifyStall, testing::ValuesIn(STALL_CASES),
                         [](const testing::TestParamInfo<StallCase>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
