// The module link and the serial library against each fault of the simulator's line: every
// exchange ends by its deadline, the reply area is never overrun, nothing broken is taken as a
// reading, and the link is back in step within two exchanges of the fault's end (at once after
// a fault whose codes are known).
#include "common/guardedreply.h"
#include "fault_support.h"

#include "module/module.h"
#include "uart/uart.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// "!-12C": five characters, so a split reply is cut inside the number, and no fault's bytes
// read as it.
constexpr int TEMPERATURE = -300;
constexpr int EXCHANGES_UNDER_FAULT = 4;

// One read through the module link, and how long it took.
struct CReading {
    ModuleStatus status = 0;
    std::int32_t value = -1;
    qint64 ms = 0;
};

// The simulator on COM 1 and the module link open on it.
class ExchangeFaultTest : public ::testing::Test {
protected:
    void TearDown() override { ModuleClose(); }

    // Starts the simulator with `args` and opens the module link for `address`.
    ::testing::AssertionResult StartAndOpen(const QStringList& args, int address = 1) {
        ::testing::AssertionResult started = m_line.Start(args);
        if (!started)
            return started;
        const ModuleStatus status = ModuleOpen(1, 9600, address);
        if (status != MODULE_OK)
            return ::testing::AssertionFailure()
                   << "ModuleOpen gave " << status << ": " << ModuleStatusText(status);
        return ::testing::AssertionSuccess();
    }

    // Reads channel 0 through the module link.
    CReading Read() {
        CReading reading;
        QElapsedTimer clock;
        clock.start();
        reading.status = ModuleReadValue(0, reading.value);
        reading.ms = clock.elapsed();
        return reading;
    }

    SimProcess& Sim() { return m_line.sim; }
    std::string Tail() { return m_line.sim.Tail().toStdString(); }

    CSimOnLink m_line;
};

constexpr int ANY_CODE = -1;

struct FaultCase {
    const char* name; // test name
    // The control lines that switch it on, each with the log line that confirms it.
    std::vector<std::pair<const char*, const char*>> controls;
    // The codes a read under the fault may give; empty: any failure, or a reading if `readable`.
    std::set<ModuleStatus> codes = {};
    bool readable = false; // a correct reading can still come through (e.g. a late reply)
    int exchanges = EXCHANGES_UNDER_FAULT; // pairs of exchanges under it; random faults get more
    int writesPerReply = 0;    // wait for the simulator to write each reply whole (this many parts)
    int minMs = 0;             // no read under the fault gives up sooner
    int outputCode = ANY_CODE; // what an output command under the fault gives
};

// A reply too long for the area, written in `writes` parts: every exchange gives 7.
FaultCase Overlong(const char* name, std::vector<std::pair<const char*, const char*>> controls,
                   int writes = 1) {
    return {.name = name,
            .controls = std::move(controls),
            .codes = {UART_ERR_REPLY_TOO_LONG},
            .writesPerReply = writes};
}

// A reply in two writes `control` sets apart, well inside the 300 ms timeout: every read and
// output command goes through.
FaultCase Split(const char* name, const char* control) {
    return {.name = name,
            .controls = {{control, "fault split on"}},
            .codes = {MODULE_OK},
            .outputCode = MODULE_OK};
}

const FaultCase g_faultCases[] = {
    {.name = "silence",
     .controls = {{"fault silence", "fault silence on"}},
     .codes = {UART_ERR_TIMEOUT},
     .minMs = EXCHANGE_TIMEOUT_MS - 50,
     .outputCode = UART_ERR_TIMEOUT},
    // Random bytes: a NUL among them is the library's code, otherwise no "!".
    {.name = "garbage",
     .controls = {{"fault garbage", "fault garbage on"}},
     .codes = {MODULE_ERR_REPLY, UART_ERR_BAD_REPLY},
     .exchanges = 15},
    {.name = "no_bang",
     .controls = {{"fault no-bang", "fault no-bang on"}},
     .codes = {MODULE_ERR_REPLY},
     .outputCode = MODULE_OK},
    // Refused: an output command is not taken as done.
    {.name = "error_reply",
     .controls = {{"fault error", "fault error on"}},
     .codes = {MODULE_ERR_REPLY},
     .outputCode = MODULE_ERR_REPLY},
    Overlong("overlong_20", {{"fault overlong 20", "fault overlong on"}}),
    {.name = "overlong",
     .controls = {{"fault overlong", "fault overlong on"}},
     .codes = {UART_ERR_REPLY_TOO_LONG},
     .writesPerReply = 1,
     .outputCode = UART_ERR_REPLY_TOO_LONG},
    Overlong("overlong_400", {{"fault overlong 400", "fault overlong on"}}),
    Overlong("overlong_1000", {{"fault overlong 1000", "fault overlong on"}}),
    // The rest of the reply comes after the error has been returned, before the next command.
    Overlong("overlong_rest_later",
             {{"fault overlong 100", "fault overlong on"}, {"fault split 50", "fault split on"}},
             2),
    Split("split_0", "fault split 0"),
    Split("split", "fault split"),
    Split("split_50", "fault split 50"),
    Split("split_150", "fault split 150"),
    Split("split_late", "fault split 250"),
    {.name = "late", .controls = {{"fault late 400", "fault late on"}}, .readable = true},
    {.name = "trickle", .controls = {{"fault trickle", "fault trickle on"}}},
    {.name = "partial", .controls = {{"fault partial", "fault partial on"}}},
    // Two replies in one write: either may be the answer, so neither is taken.
    {.name = "double",
     .controls = {{"fault double", "fault double on"}},
     .codes = {UART_ERR_BAD_REPLY},
     .outputCode = UART_ERR_BAD_REPLY},
    // "!-" then NUL: taking it as a reply would read 0.
    {.name = "nul_ff",
     .controls = {{"fault nulff", "fault nulff on"}},
     .codes = {UART_ERR_BAD_REPLY},
     .outputCode = UART_ERR_BAD_REPLY},
    // Garbled replies ("!-12\xC3", "!-1\xB2C", "!- 12C", "!-12C:"): never the digits before the
    // noise. An acknowledgement is ">" alone: with bit 7 set, or "> " and ">:", it is none.
    {.name = "bit7",
     .controls = {{"fault bit7", "fault bit7 on"}},
     .codes = {MODULE_ERR_REPLY},
     .outputCode = MODULE_ERR_REPLY},
    {.name = "bit7_inside",
     .controls = {{"fault bit7 2", "fault bit7 on"}},
     .codes = {MODULE_ERR_REPLY}},
    {.name = "space",
     .controls = {{"fault space", "fault space on"}},
     .codes = {MODULE_ERR_REPLY},
     .outputCode = MODULE_ERR_REPLY},
    {.name = "colon",
     .controls = {{"fault colon", "fault colon on"}},
     .codes = {MODULE_ERR_REPLY},
     .outputCode = MODULE_ERR_REPLY},
    {.name = "flood", .controls = {{"fault flood", "fault flood on"}}, .readable = true},
};

void PrintTo(const FaultCase& f, std::ostream* os) {
    *os << f.name;
}

// The serial library's own code may be one the case allows; the module link's 106 is a reply
// the library took whole.
bool RawCodeAllowed(const FaultCase& fault, std::uint16_t code) {
    if (fault.codes.empty() || fault.codes.count(code) != 0)
        return true;
    return code == UART_OK && fault.codes.count(MODULE_ERR_REPLY) != 0;
}

class ExchangeFaults : public ExchangeFaultTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    // After an exchange under the fault: its reply is on the line whole before the next one.
    void WaitForWrites(const FaultCase& fault, int exchange) {
        for (int i = 0; i < fault.writesPerReply; ++i)
            ASSERT_TRUE(Sim().WaitForLine("tx ", LOG_WAIT_MS)) << "exchange " << exchange;
    }
};

TEST_P(ExchangeFaults, EndsByDeadlineNeverOverrunsTakesNothingBrokenAndRecovers) {
    const FaultCase& fault = GetParam();
    ASSERT_TRUE(StartAndOpen({"--temp", QString::number(TEMPERATURE)}));
    const CReading healthy = Read();
    ASSERT_EQ(healthy.status, MODULE_OK);
    ASSERT_EQ(healthy.value, TEMPERATURE);
    ASSERT_TRUE(Sim().WaitForLine("tx ", LOG_WAIT_MS)); // the healthy reply's

    for (const auto& [control, logged] : fault.controls)
        ASSERT_TRUE(Sim().Control(control, logged)) << Tail();
    qint64 worstMs = 0;
    for (int i = 0; i < fault.exchanges; ++i) {
        // The serial library itself, into a guarded area: nothing past the 20 bytes.
        CGuardedReply guarded;
        std::uint16_t linkWord = 0;
        QElapsedTimer clock;
        clock.start();
        const std::uint16_t code =
            UartExchange(g_modulePort, "~0175", guarded.area, EXCHANGE_TIMEOUT_MS, 0, &linkWord);
        worstMs = std::max(worstMs, clock.elapsed());
        EXPECT_LT(clock.elapsed(), EXCHANGE_BOUND_MS) << "exchange " << i << " code " << code;
        EXPECT_TRUE(guarded.Intact()) << "exchange " << i;
        EXPECT_TRUE(RawCodeAllowed(fault, code)) << "exchange " << i << " gave " << code;
        if (code != UART_OK) {
            EXPECT_EQ(guarded.area[0], '\0') << "a failed exchange leaves an empty reply";
        }
        WaitForWrites(fault, i);

        // The module link: a reading is the temperature or a failure, never anything else.
        const CReading reading = Read();
        worstMs = std::max(worstMs, reading.ms);
        EXPECT_LT(reading.ms, EXCHANGE_BOUND_MS) << "read " << i;
        EXPECT_GE(reading.ms, fault.minMs) << "read " << i << " gave up before its timeout";
        if (reading.status == MODULE_OK) {
            EXPECT_EQ(reading.value, TEMPERATURE) << "read " << i << "\n" << Tail();
        } else {
            EXPECT_EQ(reading.value, 0);
        }
        if (!fault.codes.empty()) {
            EXPECT_EQ(fault.codes.count(reading.status), 1u)
                << "read " << i << " gave " << reading.status << ": "
                << ModuleStatusText(reading.status) << "\n"
                << Tail();
        } else if (!fault.readable) {
            EXPECT_NE(reading.status, MODULE_OK)
                << "read " << i << " took a broken reply as " << reading.value << "\n"
                << Tail();
        }
        WaitForWrites(fault, i);
    }
    if (fault.outputCode != ANY_CODE) {
        const ModuleStatus status = ModuleSetOutput(0, 1);
        EXPECT_EQ(status, fault.outputCode) << ModuleStatusText(status);
        if (fault.outputCode == MODULE_OK) {
            EXPECT_TRUE(Sim().WaitForLine("out 0 1", LOG_WAIT_MS)) << Tail();
        }
        WaitForWrites(fault, fault.exchanges);
    }

    ASSERT_TRUE(Sim().Control("fault off", "fault all off")) << Tail();
    // In step within two exchanges; at once after a fault with known codes, which leaves
    // nothing on the line.
    const int mayFail = fault.codes.empty() ? 1 : 0;
    int toRecover = 0;
    for (; toRecover <= mayFail; ++toRecover) {
        const CReading after = Read();
        if (after.status == MODULE_OK && after.value == TEMPERATURE)
            break;
    }
    EXPECT_LE(toRecover, mayFail) << "not back in step within " << mayFail + 1 << " exchanges\n"
                                  << Tail();
    for (int i = 0; i < 3; ++i) {
        const CReading after = Read();
        EXPECT_EQ(after.status, MODULE_OK) << Tail();
        EXPECT_EQ(after.value, TEMPERATURE);
    }
    std::printf("[figure] fault %s: longest exchange %lld ms, failed exchanges after its end %d\n",
                fault.name, static_cast<long long>(worstMs), toRecover);
}

INSTANTIATE_TEST_SUITE_P(Line, ExchangeFaults, ::testing::ValuesIn(g_faultCases),
                         [](const auto& param) { return std::string(param.param.name); });

// A module at another address stays silent: the read times out instead of taking a reply.
TEST_F(ExchangeFaultTest, OtherAddressGetsNoReply) {
    ASSERT_TRUE(StartAndOpen({"--address", "2"}));
    const CReading reading = Read();
    EXPECT_EQ(reading.status, UART_ERR_TIMEOUT) << ModuleStatusText(reading.status);
    EXPECT_EQ(reading.value, 0);
    EXPECT_TRUE(Sim().WaitForLine("rx ~0175", LOG_WAIT_MS));
}

// With the counting fault every read answers with the number of commands the module has
// received, so a reply matched to the wrong command shows as a wrong count.
class CountedExchanges : public ExchangeFaultTest {
protected:
    void SetUp() override { ASSERT_TRUE(StartAndOpen({"--fault", "counter"})); }

    // Reads `n` times; checks that no count is accepted twice and none is ahead of the
    // commands sent. Returns how many reads got their own count.
    int ReadCounted(int n, int& sent) {
        int own = 0;
        for (int i = 0; i < n; ++i) {
            const CReading reading = Read();
            ++sent;
            if (reading.status != MODULE_OK)
                continue;
            EXPECT_LE(reading.value, sent) << "a reply from the future?\n" << Tail();
            EXPECT_TRUE(m_accepted.insert(reading.value).second)
                << "reply " << reading.value << " taken twice\n"
                << Tail();
            own += reading.value == sent ? 1 : 0;
        }
        return own;
    }

    std::set<std::int32_t> m_accepted;
};

TEST_F(CountedExchanges, LateOrUnsolicitedReplyIsTakenAtMostOnceAndTheLinkIsBackInStep) {
    int sent = 0;
    ASSERT_EQ(ReadCounted(3, sent), 3) << Tail();

    // A reply after the timeout, before or after the next command went out.
    for (const char* late : {"fault late 330", "fault late 400", "fault late 500"}) {
        ASSERT_TRUE(Sim().Control(late, "fault late on"));
        ReadCounted(4, sent);
        ASSERT_TRUE(Sim().Control("fault late off", "fault late off"));
        // The reply still on its way is the last one that may be taken for a later command.
        ReadCounted(2, sent);
        EXPECT_EQ(ReadCounted(3, sent), 3) << late << "\n" << Tail();
    }

    // Stray replies between commands.
    ASSERT_TRUE(Sim().Control("fault unsolicited 20", "fault unsolicited on"));
    ReadCounted(10, sent);
    ASSERT_TRUE(Sim().Control("fault unsolicited off", "fault unsolicited off"));
    ReadCounted(2, sent);
    EXPECT_EQ(ReadCounted(3, sent), 3) << Tail();

    // Two replies in one write: neither is taken, nor the second by the next command.
    ASSERT_TRUE(Sim().Control("fault double", "fault double on"));
    EXPECT_EQ(ReadCounted(5, sent), 0) << Tail();
    ASSERT_TRUE(Sim().Control("fault double off", "fault double off"));
    EXPECT_EQ(ReadCounted(3, sent), 3) << Tail();
}

// A late reply already waiting in the input when the next command goes out is discarded.
TEST_F(CountedExchanges, LateReplyWaitingInTheInputIsNotTakenByTheNextCommand) {
    ASSERT_TRUE(Sim().Control("fault late 400", "fault late on"));
    const CReading first = Read(); // command 1: its reply comes 100 ms after the timeout
    EXPECT_EQ(first.status, UART_ERR_TIMEOUT) << ModuleStatusText(first.status);
    EXPECT_EQ(first.value, 0);
    ASSERT_TRUE(Sim().Control("fault late off", "fault late off"));
    // Logged once written: the late "!1" waits in the input of the next exchange.
    ASSERT_TRUE(Sim().WaitForLine("tx !1", LOG_WAIT_MS)) << Tail();

    for (std::int32_t command = 2; command <= 4; ++command) {
        const CReading reading = Read();
        EXPECT_EQ(reading.status, MODULE_OK) << command << ": " << ModuleStatusText(reading.status);
        EXPECT_EQ(reading.value, command) << "took the reply to another command";
    }
}

TEST_F(ExchangeFaultTest, BytesOnTheLineBeforeTheOpenAreNotTakenAsTheFirstReply) {
    ASSERT_TRUE(StartAndOpen({"--temp", "25", "--preload", "!7F"}));
    const CReading reading = Read();
    EXPECT_EQ(reading.status, MODULE_OK) << Tail();
    EXPECT_EQ(reading.value, 25);
}

TEST_F(ExchangeFaultTest, DescriptorsAndLockFilesStayFlatOverTwentyHangUpsAndReturns) {
    ASSERT_TRUE(StartAndOpen({"--temp", "25"}));
    ASSERT_EQ(Read().value, 25);
    const int fdsOpen = OpenDescriptorCount();
    const int locksOpen = LockFileCount(m_line.Link());
    EXPECT_EQ(locksOpen, 1) << "Qt's lock file for the open port";

    int worstToReturn = 0;
    for (int cycle = 0; cycle < 20; ++cycle) {
        ASSERT_TRUE(Sim().Control("hangup", "hangup")) << Tail();
        // The event loop runs while the device is gone, as in a run between ticks.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            const CReading gone = Read();
            EXPECT_NE(gone.status, MODULE_OK) << "cycle " << cycle;
            EXPECT_LT(gone.ms, EXCHANGE_BOUND_MS);
        }
        ASSERT_TRUE(Sim().Control("reappear", "ready ")) << Tail();
        int attempts = 1;
        for (; attempts <= 2; ++attempts) {
            QCoreApplication::processEvents();
            const CReading back = Read();
            if (back.status == MODULE_OK && back.value == 25)
                break;
        }
        EXPECT_LE(attempts, 2) << "cycle " << cycle << ": no reading within two attempts";
        worstToReturn = std::max(worstToReturn, attempts);
        EXPECT_EQ(OpenDescriptorCount(), fdsOpen) << "cycle " << cycle;
        EXPECT_EQ(LockFileCount(m_line.Link()), locksOpen) << "cycle " << cycle;
    }
    const int fdsEnd = OpenDescriptorCount();
    const int locksEnd = LockFileCount(m_line.Link());
    ModuleClose();
    EXPECT_EQ(LockFileCount(m_line.Link()), 0) << "lock file left after the close";
    std::printf("[figure] hang-up x20: fds %d before, %d after; lock files %d before, %d after, "
                "%d after the close; reads to return at most %d\n",
                fdsOpen, fdsEnd, locksOpen, locksEnd, LockFileCount(m_line.Link()), worstToReturn);
}

} // namespace
