// The module link and the serial library against each fault of the simulator's line: every
// exchange ends by its deadline, the reply area is never overrun, nothing broken is taken as a
// reading, and the link is back in step within two exchanges of the fault's end.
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

namespace {

constexpr int TEMPERATURE = 25;
constexpr int EXCHANGES_UNDER_FAULT = 4;

struct FaultCase {
    const char* name;    // test name
    const char* control; // the control line that switches it on
    const char* logged;  // the log line that confirms it
    bool readable;       // a correct reading can still come through (e.g. a split reply)
};

const FaultCase g_faultCases[] = {
    {"silence", "fault silence", "fault silence on", false},
    {"garbage", "fault garbage", "fault garbage on", false},
    {"no_bang", "fault no-bang", "fault no-bang on", false},
    {"error_reply", "fault error", "fault error on", false},
    {"overlong", "fault overlong", "fault overlong on", false},
    {"overlong_400", "fault overlong 400", "fault overlong on", false},
    {"split", "fault split", "fault split on", true},
    {"split_late", "fault split 250", "fault split on", true},
    {"late", "fault late 400", "fault late on", true},
    {"trickle", "fault trickle", "fault trickle on", false},
    {"partial", "fault partial", "fault partial on", false},
    {"double", "fault double", "fault double on", true},
    {"nul_ff", "fault nulff", "fault nulff on", false},
    {"flood", "fault flood", "fault flood on", true},
};

// A reply area with guard bytes on both sides.
struct CGuardedArea {
    unsigned char before[16];
    char area[UART_REPLY_SIZE];
    unsigned char after[16];

    CGuardedArea() { std::memset(this, 0xA5, sizeof *this); }
    bool Intact() const {
        for (int i = 0; i < 16; ++i)
            if (before[i] != 0xA5 || after[i] != 0xA5)
                return false;
        return std::memchr(area, '\0', UART_REPLY_SIZE) != nullptr;
    }
};

void PrintTo(const FaultCase& f, std::ostream* os) {
    *os << f.name;
}

class ExchangeFaults : public ::testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_line.Start({"--temp", QString::number(TEMPERATURE)}));
        ASSERT_EQ(ModuleOpen(1, 9600, 1), MODULE_OK);
    }
    void TearDown() override { ModuleClose(); }

    // One read through the module link; its time goes to `ms`.
    ModuleStatus Read(std::int32_t& value, qint64& ms) {
        QElapsedTimer clock;
        clock.start();
        const ModuleStatus status = ModuleReadValue(0, value);
        ms = clock.elapsed();
        return status;
    }

    CSimOnLink m_line;
};

TEST_P(ExchangeFaults, EndsByDeadlineNeverOverrunsTakesNothingBrokenAndRecovers) {
    const FaultCase& fault = GetParam();
    SimProcess& sim = m_line.sim;
    std::int32_t value = 0;
    qint64 ms = 0;
    ASSERT_EQ(Read(value, ms), MODULE_OK);
    ASSERT_EQ(value, TEMPERATURE);

    ASSERT_TRUE(sim.Control(fault.control, fault.logged)) << sim.Tail().toStdString();
    qint64 worstMs = 0;
    for (int i = 0; i < EXCHANGES_UNDER_FAULT; ++i) {
        // The serial library itself, into a guarded area: nothing past the 20 bytes.
        CGuardedArea guarded;
        std::uint16_t linkWord = 0;
        QElapsedTimer clock;
        clock.start();
        const std::uint16_t code =
            UartExchange(g_modulePort, "~0175", guarded.area, EXCHANGE_TIMEOUT_MS, 0, &linkWord);
        worstMs = std::max(worstMs, clock.elapsed());
        EXPECT_LT(clock.elapsed(), EXCHANGE_BOUND_MS) << "exchange " << i << " code " << code;
        EXPECT_TRUE(guarded.Intact()) << "exchange " << i;
        if (code != UART_OK) {
            EXPECT_EQ(guarded.area[0], '\0') << "a failed exchange leaves an empty reply";
        }

        // The module link: a reading is the temperature or a failure, never anything else.
        const ModuleStatus status = Read(value, ms);
        worstMs = std::max(worstMs, ms);
        EXPECT_LT(ms, EXCHANGE_BOUND_MS) << "read " << i;
        if (status == MODULE_OK) {
            EXPECT_EQ(value, TEMPERATURE) << "read " << i << "\n" << sim.Tail().toStdString();
        } else {
            EXPECT_EQ(value, 0);
        }
        if (!fault.readable) {
            EXPECT_NE(status, MODULE_OK)
                << "read " << i << " took a broken reply as " << value << "\n"
                << sim.Tail().toStdString();
        }
    }

    ASSERT_TRUE(sim.Control("fault off", "fault all off")) << sim.Tail().toStdString();
    int toRecover = 0;
    for (; toRecover < 2; ++toRecover) {
        if (Read(value, ms) == MODULE_OK && value == TEMPERATURE)
            break;
    }
    EXPECT_LT(toRecover, 2) << "not back in step within two exchanges\n"
                            << sim.Tail().toStdString();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Read(value, ms), MODULE_OK) << sim.Tail().toStdString();
        EXPECT_EQ(value, TEMPERATURE);
    }
    std::printf("[figure] fault %s: longest exchange %lld ms, failed exchanges after its end %d\n",
                fault.name, static_cast<long long>(worstMs), toRecover);
}

INSTANTIATE_TEST_SUITE_P(Line, ExchangeFaults, ::testing::ValuesIn(g_faultCases),
                         [](const auto& param) { return std::string(param.param.name); });

// With the counting fault every read answers with the number of commands the module has
// received, so a reply matched to the wrong command shows as a wrong count.
class CountedExchanges : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_line.Start({"--fault", "counter"}));
        ASSERT_EQ(ModuleOpen(1, 9600, 1), MODULE_OK);
    }
    void TearDown() override { ModuleClose(); }

    // Reads `n` times; checks that no count is accepted twice and none is ahead of the
    // commands sent. Returns how many reads got their own count.
    int ReadCounted(int n, int& sent) {
        int own = 0;
        for (int i = 0; i < n; ++i) {
            std::int32_t value = 0;
            const ModuleStatus status = ModuleReadValue(0, value);
            ++sent;
            if (status != MODULE_OK)
                continue;
            EXPECT_LE(value, sent) << "a reply from the future?\n"
                                   << m_line.sim.Tail().toStdString();
            EXPECT_TRUE(m_accepted.insert(value).second) << "reply " << value << " taken twice\n"
                                                         << m_line.sim.Tail().toStdString();
            own += value == sent ? 1 : 0;
        }
        return own;
    }

    CSimOnLink m_line;
    std::set<std::int32_t> m_accepted;
};

TEST_F(CountedExchanges, LateOrUnsolicitedReplyIsTakenAtMostOnceAndTheLinkIsBackInStep) {
    SimProcess& sim = m_line.sim;
    int sent = 0;
    ASSERT_EQ(ReadCounted(3, sent), 3) << sim.Tail().toStdString();

    // A reply after the timeout, before or after the next command went out.
    for (const char* late : {"fault late 330", "fault late 400", "fault late 500"}) {
        ASSERT_TRUE(sim.Control(late, "fault late on"));
        ReadCounted(4, sent);
        ASSERT_TRUE(sim.Control("fault late off", "fault late off"));
        // The reply still on its way is the last one that may be taken for a later command.
        ReadCounted(2, sent);
        EXPECT_EQ(ReadCounted(3, sent), 3) << late << "\n" << sim.Tail().toStdString();
    }

    // Stray replies between commands.
    ASSERT_TRUE(sim.Control("fault unsolicited 20", "fault unsolicited on"));
    ReadCounted(10, sent);
    ASSERT_TRUE(sim.Control("fault unsolicited off", "fault unsolicited off"));
    ReadCounted(2, sent);
    EXPECT_EQ(ReadCounted(3, sent), 3) << sim.Tail().toStdString();

    // Two replies in one write: the second is not the answer to the next command.
    ASSERT_TRUE(sim.Control("fault double", "fault double on"));
    EXPECT_EQ(ReadCounted(5, sent), 5) << sim.Tail().toStdString();
    ASSERT_TRUE(sim.Control("fault double off", "fault double off"));
    EXPECT_EQ(ReadCounted(3, sent), 3) << sim.Tail().toStdString();
}

TEST(WaitingInput, BytesOnTheLineBeforeTheOpenAreNotTakenAsTheFirstReply) {
    CSimOnLink line;
    ASSERT_TRUE(line.Start({"--temp", "25", "--preload", "!7F"}));
    ASSERT_EQ(ModuleOpen(1, 9600, 1), MODULE_OK);
    std::int32_t value = 0;
    EXPECT_EQ(ModuleReadValue(0, value), MODULE_OK) << line.sim.Tail().toStdString();
    EXPECT_EQ(value, 25);
    ModuleClose();
}

TEST(HangUp, DescriptorsAndLockFilesStayFlatOverTwentyHangUpsAndReturns) {
    CSimOnLink line;
    ASSERT_TRUE(line.Start({"--temp", "25"}));
    SimProcess& sim = line.sim;
    ASSERT_EQ(ModuleOpen(1, 9600, 1), MODULE_OK);
    std::int32_t value = 0;
    ASSERT_EQ(ModuleReadValue(0, value), MODULE_OK);
    const int fdsOpen = OpenDescriptorCount();
    const int locksOpen = LockFileCount(line.Link());
    EXPECT_EQ(locksOpen, 1) << "Qt's lock file for the open port";

    int worstToReturn = 0;
    for (int cycle = 0; cycle < 20; ++cycle) {
        ASSERT_TRUE(sim.Control("hangup", "hangup")) << sim.Tail().toStdString();
        // The event loop runs while the device is gone, as in a run between ticks.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QElapsedTimer clock;
            clock.start();
            EXPECT_NE(ModuleReadValue(0, value), MODULE_OK) << "cycle " << cycle;
            EXPECT_LT(clock.elapsed(), EXCHANGE_BOUND_MS);
        }
        ASSERT_TRUE(sim.Control("reappear", "ready ")) << sim.Tail().toStdString();
        int attempts = 1;
        for (; attempts <= 2; ++attempts) {
            QCoreApplication::processEvents();
            if (ModuleReadValue(0, value) == MODULE_OK && value == 25)
                break;
        }
        EXPECT_LE(attempts, 2) << "cycle " << cycle << ": no reading within two attempts";
        worstToReturn = std::max(worstToReturn, attempts);
        EXPECT_EQ(OpenDescriptorCount(), fdsOpen) << "cycle " << cycle;
        EXPECT_EQ(LockFileCount(line.Link()), locksOpen) << "cycle " << cycle;
    }
    const int fdsEnd = OpenDescriptorCount();
    const int locksEnd = LockFileCount(line.Link());
    ModuleClose();
    EXPECT_EQ(LockFileCount(line.Link()), 0) << "lock file left after the close";
    std::printf("[figure] hang-up x20: fds %d before, %d after; lock files %d before, %d after, "
                "%d after the close; reads to return at most %d\n",
                fdsOpen, fdsEnd, locksOpen, locksEnd, LockFileCount(line.Link()), worstToReturn);
}

} // namespace
