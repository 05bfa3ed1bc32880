// Line faults from a real norvak-sim: each ends in a code within the exchange's deadline, never
// in a wrong reading, and the exchange after it is in step again.
#include "support.h"

#include "uart/uart.h"

#include <QElapsedTimer>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <set>
#include <thread>

using IntegrationFaultTest = CIntegrationTest;

namespace {

constexpr std::int32_t KNOWN_TEMP = 29; // "!1D": a reading no fault text can pass for

} // namespace

TEST_F(IntegrationFaultTest, SilenceTimesOutWithinBoundAndNextReadWorks) {
    ASSERT_TRUE(StartAndOpen({"--temp", QString::number(KNOWN_TEMP), "--fault", "silence"}));
    QElapsedTimer clock;
    clock.start();
    const CReading reading = Read();
    const qint64 elapsed = clock.elapsed();
    std::printf("measured: silent read returned after %lld ms (timeout 300 ms)\n",
                static_cast<long long>(elapsed));
    EXPECT_EQ(reading.status, UART_ERR_TIMEOUT) << ModuleStatusText(reading.status);
    EXPECT_EQ(reading.value, 0);
    EXPECT_LT(elapsed, EXCHANGE_BOUND_MS);
    EXPECT_GE(elapsed, 250) << "gave up well before its 300 ms timeout";
    EXPECT_EQ(ModuleClearOutputs(), UART_ERR_TIMEOUT);

    ASSERT_TRUE(Control("fault silence off", "fault silence off"));
    const CReading after = Read();
    EXPECT_EQ(after.status, MODULE_OK) << ModuleStatusText(after.status);
    EXPECT_EQ(after.value, KNOWN_TEMP);
}

// A module at another address stays silent: the read times out instead of taking a reply.
TEST_F(IntegrationFaultTest, OtherAddressGetsNoReply) {
    ASSERT_TRUE(StartAndOpen({"--address", "2"}, 1));
    const CReading reading = Read();
    EXPECT_EQ(reading.status, UART_ERR_TIMEOUT) << ModuleStatusText(reading.status);
    EXPECT_EQ(reading.value, 0);
    EXPECT_TRUE(m_sim.WaitForLine("rx ~0175", LOG_WAIT_MS));
}

namespace {

struct COverlongCase {
    const char* name;
    QStringList faults; // simulator fault options
    int writes;         // writes that carry one reply
};

// Names the case in failure messages.
void PrintTo(const COverlongCase& c, std::ostream* os) {
    *os << c.name;
}

class IntegrationOverlongTest : public CIntegrationTest,
                                public testing::WithParamInterface<COverlongCase> {};

const COverlongCase OVERLONG_CASES[] = {
    {"JustOverTheArea", {"--fault", "overlong=20"}, 1},
    {"Default40", {"--fault", "overlong"}, 1},
    {"Thousand", {"--fault", "overlong=1000"}, 1},
    // The rest of the reply comes after the error has been returned, before the next command.
    {"RestArrivesLater", {"--fault", "overlong=100", "--fault", "split=50"}, 2},
};

constexpr int GUARD = 16;
constexpr char GUARD_BYTE = '\x5A';

} // namespace

TEST_P(IntegrationOverlongTest, RefusedWithoutOverrunAndNextReadInStep) {
    const COverlongCase& c = GetParam();
    QStringList args = {"--temp", QString::number(KNOWN_TEMP)};
    args += c.faults;
    ASSERT_TRUE(StartAndOpen(args));

    // The library's own entry, with guard bytes after the 20-byte area.
    char area[UART_REPLY_SIZE + GUARD];
    std::memset(area, GUARD_BYTE, sizeof area);
    std::uint16_t linkWord = 0;
    const std::uint16_t code = UartExchange(g_modulePort, "~0175", area, 300, 0, &linkWord);
    EXPECT_EQ(code, UART_ERR_REPLY_TOO_LONG) << UartResultText(code);
    EXPECT_NE(std::memchr(area, '\0', UART_REPLY_SIZE), nullptr) << "area not NUL-terminated";
    for (int i = UART_REPLY_SIZE; i < UART_REPLY_SIZE + GUARD; ++i)
        EXPECT_EQ(area[i], GUARD_BYTE) << "byte " << i << " written past the reply area";
    for (int i = 0; i < c.writes; ++i)
        ASSERT_TRUE(m_sim.WaitForLine("tx ", LOG_WAIT_MS));

    // And through the module link: a code, not a reading.
    const CReading reading = Read();
    EXPECT_EQ(reading.status, UART_ERR_REPLY_TOO_LONG) << ModuleStatusText(reading.status);
    EXPECT_EQ(reading.value, 0);
    for (int i = 0; i < c.writes; ++i)
        ASSERT_TRUE(m_sim.WaitForLine("tx ", LOG_WAIT_MS));

    ASSERT_TRUE(Control("fault off", "fault all off"));
    for (int i = 0; i < 3; ++i) {
        const CReading after = Read();
        EXPECT_EQ(after.status, MODULE_OK) << i << ": " << ModuleStatusText(after.status);
        EXPECT_EQ(after.value, KNOWN_TEMP) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, IntegrationOverlongTest, testing::ValuesIn(OVERLONG_CASES),
                         [](const testing::TestParamInfo<COverlongCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

namespace {

struct CBadReplyCase {
    const char* fault;
    std::set<ModuleStatus> allowed; // the codes a read may give
    int reads;                      // random faults get more tries
};

// Names the case in failure messages.
void PrintTo(const CBadReplyCase& c, std::ostream* os) {
    *os << c.fault;
}

class IntegrationBadReplyTest : public CIntegrationTest,
                                public testing::WithParamInterface<CBadReplyCase> {};

const CBadReplyCase BAD_REPLY_CASES[] = {
    {"no-bang", {MODULE_ERR_REPLY}, 3},
    {"error", {MODULE_ERR_REPLY}, 3},
    // "!1" then NUL: taking it as a reply would read 1.
    {"nulff", {UART_ERR_BAD_REPLY}, 3},
    // Random bytes: a NUL among them is the library's code, otherwise no "!".
    {"garbage", {MODULE_ERR_REPLY, UART_ERR_BAD_REPLY}, 30},
};

} // namespace

TEST_P(IntegrationBadReplyTest, NeverGivesAReadingAndNextReadWorks) {
    const CBadReplyCase& c = GetParam();
    ASSERT_TRUE(StartAndOpen({"--temp", QString::number(KNOWN_TEMP)}));
    ASSERT_TRUE(Control(QString("fault %1").arg(c.fault), QString("fault %1 on").arg(c.fault)));
    for (int i = 0; i < c.reads; ++i) {
        const CReading reading = Read();
        EXPECT_TRUE(c.allowed.count(reading.status) == 1)
            << "read " << i << " gave " << reading.status << ": "
            << ModuleStatusText(reading.status);
        EXPECT_EQ(reading.value, 0) << "read " << i;
    }
    ASSERT_TRUE(Control("fault off", "fault all off"));
    const CReading after = Read();
    EXPECT_EQ(after.status, MODULE_OK) << ModuleStatusText(after.status);
    EXPECT_EQ(after.value, KNOWN_TEMP);
}

INSTANTIATE_TEST_SUITE_P(Cases, IntegrationBadReplyTest, testing::ValuesIn(BAD_REPLY_CASES),
                         [](const testing::TestParamInfo<CBadReplyCase>& testCase) {
                             std::string name = testCase.param.fault;
                             std::erase(name, '-');
                             return name;
                         });

namespace {

class IntegrationSplitTest : public CIntegrationTest, public testing::WithParamInterface<int> {};

} // namespace

TEST_P(IntegrationSplitTest, SplitReplyReadsCorrectly) {
    const int gapMs = GetParam();
    ASSERT_TRUE(StartAndOpen({"--temp", "-300", "--fault", QString("split=%1").arg(gapMs)}));
    for (int i = 0; i < 3; ++i) {
        const CReading reading = Read(); // "!-12C" in two writes
        EXPECT_EQ(reading.status, MODULE_OK) << i << ": " << ModuleStatusText(reading.status);
        EXPECT_EQ(reading.value, -300) << i;
    }
    EXPECT_EQ(ModuleSetOutput(0, 1), MODULE_OK); // ">" split into ">" and CR
    EXPECT_TRUE(m_sim.WaitForLine("out 0 1", LOG_WAIT_MS));
}

// Gaps well inside the 300 ms timeout.
INSTANTIATE_TEST_SUITE_P(Gaps, IntegrationSplitTest, testing::Values(0, 5, 50, 150),
                         [](const testing::TestParamInfo<int>& testCase) {
                             return "Gap" + std::to_string(testCase.param) + "Ms";
                         });

// Every read reply carries the number of its command, so a reply taken by the wrong command shows.
TEST_F(IntegrationFaultTest, LateReplyIsNotTakenByTheNextCommand) {
    ASSERT_TRUE(StartAndOpen({"--fault", "counter", "--fault", "late=400"}));
    const CReading first = Read(); // command 1: its reply comes 100 ms after the timeout
    EXPECT_EQ(first.status, UART_ERR_TIMEOUT) << ModuleStatusText(first.status);
    EXPECT_EQ(first.value, 0);
    ASSERT_TRUE(Control("fault late off", "fault late off"));
    // Wait until the late "!1" has gone out: it waits in the input of the next exchange.
    ASSERT_TRUE(m_sim.WaitForLine("tx !1", LOG_WAIT_MS)) << m_sim.Lines().join(" | ").toStdString();
    // The simulator logs a reply just before it writes it: let the bytes land.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    for (std::int32_t command = 2; command <= 4; ++command) {
        const CReading reading = Read();
        EXPECT_EQ(reading.status, MODULE_OK) << command << ": " << ModuleStatusText(reading.status);
        EXPECT_EQ(reading.value, command) << "took the reply to another command";
    }
}
