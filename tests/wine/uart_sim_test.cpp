// The serial library's Win32 backend on COM1, which the wrapper maps to the simulator.
#include "common/guardedreply.h"
#include "simcontrol.h"
#include "uart/uart.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>

namespace {

constexpr int COM = 1;       // mapped to the simulator's link
constexpr int ALIAS_COM = 2; // NORVAK_COM2 names the same device in some cases
constexpr int ABSENT_COM = 3;
constexpr std::int32_t TIMEOUT_MS = 300;
// Generous: a 300 ms exchange must end well before this even on a loaded machine.
constexpr long long BOUND_MS = 2000;
constexpr int TEMPERATURE = 25;

bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void PointPort(int port, const std::string& path) {
    const std::string name = "NORVAK_COM" + std::to_string(port);
    _putenv_s(name.c_str(), path.c_str());
}

// One exchange's outcome, with guard bytes around the 20-byte area.
struct Outcome {
    std::uint16_t code = 0xFFFF;
    std::string reply;
    bool guardsIntact = false;
    long long elapsedMs = 0;
};

Outcome Exchange(const char* command, std::uint8_t port = COM) {
    CGuardedReply buffer;
    // No NUL to start with: the library must terminate what it writes, even on a failure.
    std::memset(buffer.area, CGuardedReply::GUARD, sizeof buffer.area);
    Outcome outcome;
    std::uint16_t linkWord = 0;
    const auto start = std::chrono::steady_clock::now();
    outcome.code = UartExchange(port, command, buffer.area, TIMEOUT_MS, 0, &linkWord);
    outcome.elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
    outcome.reply = buffer.Text();
    outcome.guardsIntact = buffer.Intact();
    return outcome;
}

// A read of channel 0 at address 1, and the reply the simulator gives it at TEMPERATURE.
constexpr const char* READ = "~0175";
constexpr const char* HEALTHY = "!19";

class UartWineTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_sim.Available()) << "run through scripts/wine-run.sh --sim";
        ASSERT_TRUE(m_sim.ResetToHealthy()) << m_sim.Tail();
    }
    void TearDown() override {
        UartClose(COM);
        UartClose(ALIAS_COM);
        UartClose(ABSENT_COM);
    }
    void Open() { ASSERT_EQ(UartOpen(COM, 9600, 8, 0, 0), UART_OK) << m_sim.Tail(); }

    CSimControl m_sim;
};

TEST_F(UartWineTest, ExchangeSendsTheCommandAndReturnsTheReply) {
    Open();
    m_sim.SkipAll();
    const Outcome outcome = Exchange(READ);
    EXPECT_EQ(outcome.code, UART_OK) << m_sim.Tail();
    EXPECT_EQ(outcome.reply, HEALTHY);
    EXPECT_TRUE(outcome.guardsIntact);
    EXPECT_TRUE(m_sim.WaitForLine("rx ~0175", 1000)) << m_sim.Tail();
    // Seven data bits and even parity are set on the line as well.
    ASSERT_EQ(UartOpen(COM, 19200, 7, 2, 0), UART_OK);
}

struct FaultCase {
    const char* name;
    const char* control; // switches the fault on
    const char* logged;  // confirms it
    std::uint16_t code;  // the exchange under the fault
    const char* settled; // logged once the faulted reply has gone out, if it still comes
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class UartWineFaultTest : public UartWineTest, public testing::WithParamInterface<FaultCase> {};

// Each fault ends the exchange by its deadline with its code, writes nothing past the reply
// area, and the next exchange after the fault is in step again.
TEST_P(UartWineFaultTest, EndsInTimeWithItsCodeAndTheNextExchangeIsInStep) {
    const FaultCase& c = GetParam();
    Open();
    ASSERT_TRUE(m_sim.Control(c.control, c.logged)) << m_sim.Tail();
    const Outcome faulted = Exchange(READ);
    EXPECT_EQ(faulted.code, c.code) << faulted.reply << "\n" << m_sim.Tail();
    EXPECT_TRUE(faulted.guardsIntact);
    EXPECT_LT(faulted.elapsedMs, BOUND_MS);
    if (faulted.code != UART_OK) {
        EXPECT_EQ(faulted.reply, "");
    }
    // A reply still on its way arrives between exchanges, where it belongs to no command.
    if (c.settled != nullptr) {
        ASSERT_TRUE(m_sim.WaitForLine(c.settled, 2000)) << m_sim.Tail();
    }
    ASSERT_TRUE(m_sim.Control("fault off", "fault all off"));
    // The counter tells which command a reply belongs to: only the answer to this one passes.
    ASSERT_TRUE(m_sim.Control("fault counter", "fault counter on"));
    const Outcome next = Exchange(READ);
    EXPECT_EQ(next.code, UART_OK) << m_sim.Tail();
    EXPECT_EQ(next.reply, "!1") << m_sim.Tail();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UartWineFaultTest,
    testing::Values(
        FaultCase{"silence", "fault silence", "fault silence on", UART_ERR_TIMEOUT, nullptr},
        FaultCase{"late", "fault late 400", "fault late on", UART_ERR_TIMEOUT, "tx !19"},
        FaultCase{"partial", "fault partial", "fault partial on", UART_ERR_TIMEOUT, nullptr},
        FaultCase{"trickle", "fault trickle", "fault trickle on", UART_ERR_TIMEOUT, nullptr},
        FaultCase{"overlong", "fault overlong", "fault overlong on", UART_ERR_REPLY_TOO_LONG,
                  nullptr},
        FaultCase{"nul", "fault nulff", "fault nulff on", UART_ERR_BAD_REPLY, nullptr},
        FaultCase{"split", "fault split 50", "fault split on", UART_OK, nullptr},
        FaultCase{"double", "fault double", "fault double on", UART_ERR_BAD_REPLY, nullptr},
        FaultCase{"refused", "fault error", "fault error on", UART_OK, nullptr}),
    [](const testing::TestParamInfo<FaultCase>& param) { return std::string(param.param.name); });

// Noise: whatever each exchange returns, it ends in time, keeps to the area and is never a
// wrong reading; once the noise stops the line is in step again.
TEST_F(UartWineTest, NoiseNeverPassesForAReadingAndTheLineRecovers) {
    struct Noise {
        const char* control;
        const char* logged;
    };
    Open();
    for (const Noise& noise : {Noise{"fault garbage", "fault garbage on"},
                               Noise{"fault flood 4000", "fault flood on"}}) {
        ASSERT_TRUE(m_sim.Control(noise.control, noise.logged)) << m_sim.Tail();
        for (int i = 0; i < 4; ++i) {
            const Outcome noisy = Exchange(READ);
            EXPECT_TRUE(noisy.guardsIntact) << noise.control;
            EXPECT_LT(noisy.elapsedMs, BOUND_MS) << noise.control;
            if (noisy.code != UART_OK) {
                EXPECT_EQ(noisy.reply, "") << noise.control;
            } else if (noisy.reply.rfind('!', 0) == 0) {
                EXPECT_EQ(noisy.reply, HEALTHY) << noise.control;
            }
        }
        ASSERT_TRUE(m_sim.Control("fault off", "fault all off"));
        Exchange(READ); // may still meet the tail of the noise
        EXPECT_EQ(Exchange(READ).reply, HEALTHY) << noise.control << "\n" << m_sim.Tail();
    }
}

TEST_F(UartWineTest, InputWaitingBeforeTheOpenOrTheCommandIsNotTheReply) {
    ASSERT_TRUE(m_sim.Control("send !7F", "tx !7F")); // waits in the terminal, no one reading
    Open();
    EXPECT_EQ(Exchange(READ).reply, HEALTHY) << m_sim.Tail();
    ASSERT_TRUE(m_sim.Control("send !7E", "tx !7E"));
    EXPECT_EQ(Exchange(READ).reply, HEALTHY) << m_sim.Tail();
}

TEST_F(UartWineTest, ReplyCutShortAndRunIntoByTheNextIsRefused) {
    Open();
    ASSERT_TRUE(m_sim.Control("fault partial", "fault partial on"));
    // The exchange waits for the rest of "!1" while the simulator sends a whole reply after it.
    Outcome joined;
    std::thread exchange([&joined] { joined = Exchange(READ); });
    const bool cut = m_sim.WaitForLine("tx !1", 2000);
    if (cut)
        m_sim.Send("send !19");
    exchange.join();
    ASSERT_TRUE(cut) << m_sim.Tail();
    EXPECT_EQ(joined.code, UART_ERR_BAD_REPLY) << joined.reply << "\n" << m_sim.Tail();
    EXPECT_EQ(joined.reply, "");
    ASSERT_TRUE(m_sim.Control("fault partial off", "fault partial off"));
    EXPECT_EQ(Exchange(READ).reply, HEALTHY) << m_sim.Tail();
}

TEST_F(UartWineTest, VanishedDeviceFailsAndThePortComesBackByItself) {
    Open();
    ASSERT_EQ(Exchange(READ).code, UART_OK);
    ASSERT_TRUE(m_sim.Control("hangup", "hangup"));
    for (int i = 0; i < 3; ++i) {
        const Outcome gone = Exchange(READ);
        EXPECT_NE(gone.code, UART_OK) << i;
        EXPECT_EQ(gone.reply, "") << i;
        EXPECT_LT(gone.elapsedMs, BOUND_MS) << i;
    }
    ASSERT_TRUE(m_sim.Control("reappear", "ready "));
    int attempts = 1;
    for (; attempts <= 3; ++attempts)
        if (Exchange(READ).reply == HEALTHY)
            break;
    std::printf("measured: read again after %d attempt(s) once the device was back\n", attempts);
    EXPECT_LE(attempts, 2) << m_sim.Tail();
}

TEST_F(UartWineTest, HangupDuringTheExchangeIsAnErrorAndTheNextOpenRecovers) {
    Open();
    ASSERT_TRUE(m_sim.Control("fault hangup 0", "fault hangup on"));
    const Outcome cut = Exchange(READ);
    EXPECT_NE(cut.code, UART_OK);
    EXPECT_LT(cut.elapsedMs, BOUND_MS);
    ASSERT_TRUE(m_sim.WaitForLine("hangup", 2000));
    ASSERT_TRUE(m_sim.Control("fault hangup off", "fault hangup off"));
    ASSERT_TRUE(m_sim.Control("reappear", "ready "));
    int attempts = 1;
    for (; attempts <= 3; ++attempts)
        if (Exchange(READ).reply == HEALTHY)
            break;
    EXPECT_LE(attempts, 2) << m_sim.Tail();
}

TEST_F(UartWineTest, HeldPortIsBusy) {
    if (UnderWine())
        GTEST_SKIP() << "Wine does not make COM ports exclusive, so a held port cannot be shown";
    Open();
    PointPort(ALIAS_COM, "COM1");
    EXPECT_EQ(UartOpen(ALIAS_COM, 9600, 8, 0, 0), UART_ERR_BUSY);
}

struct OpenCase {
    const char* name;
    const char* path; // NORVAK_COM3; "" for the plain name
    std::int32_t baud;
    std::int32_t dataBits;
    std::uint16_t code;
};

void PrintTo(const OpenCase& c, std::ostream* os) {
    *os << c.name;
}

class UartWineOpenTest : public UartWineTest, public testing::WithParamInterface<OpenCase> {};

TEST_P(UartWineOpenTest, RefusedOpenHasItsCodeAndLeavesThePortClosed) {
    const OpenCase& c = GetParam();
    std::string path = c.path;
    if (path == "<file>") {
        // An ordinary file: it opens, but it is no serial port.
        path = testing::TempDir() + "norvak-not-a-port.txt";
        std::ofstream(path) << "x";
    }
    PointPort(ABSENT_COM, path);
    EXPECT_EQ(UartOpen(ABSENT_COM, c.baud, c.dataBits, 0, 0), c.code);
    EXPECT_EQ(Exchange(READ, ABSENT_COM).code, UART_ERR_NOT_OPEN);
    PointPort(ABSENT_COM, "");
}

INSTANTIATE_TEST_SUITE_P(
    Opens, UartWineOpenTest,
    testing::Values(
        // COM3 is mapped to a path that does not exist.
        OpenCase{"unmapped_port", "", 9600, 8, UART_ERR_NO_DEVICE},
        OpenCase{"no_such_device", "\\\\.\\NORVAKABSENT", 9600, 8, UART_ERR_NO_DEVICE},
        OpenCase{"plain_file", "<file>", 9600, 8, UART_ERR_NO_DEVICE},
        OpenCase{"zero_baud", "COM1", 0, 8, UART_ERR_SETTINGS},
        OpenCase{"nine_data_bits", "COM1", 9600, 9, UART_ERR_SETTINGS},
        // Set, but naming nothing: never COM3 itself.
        OpenCase{"blank_name", "   ", 9600, 8, UART_ERR_DEVICE_NAME},
        OpenCase{"control_character", "COM\t1", 9600, 8, UART_ERR_DEVICE_NAME},
        OpenCase{"space_after_name", "COM1 ", 9600, 8, UART_ERR_DEVICE_NAME}),
    [](const testing::TestParamInfo<OpenCase>& param) { return std::string(param.param.name); });

TEST(UartWineNames, PortNumberNamesTheComPortUnlessTheEnvironmentSaysOtherwise) {
    PointPort(7, "");
    EXPECT_EQ(UartDevicePath(7), "COM7");
    EXPECT_EQ(UartDevicePath(255), "COM255");
    EXPECT_EQ(UartDevicePath(0), "");
    EXPECT_EQ(UartDevicePath(256), "");
    PointPort(7, "COM12");
    EXPECT_EQ(UartDevicePath(7), "COM12");
    PointPort(7, " ");
    EXPECT_EQ(UartDevicePath(7), "NORVAK_COM7 begins or ends with a space");
    PointPort(7, "");
}

TEST(UartWineNames, AdviceNamesWindowsPortsNotLinuxDevices) {
    for (std::uint16_t code = UART_OK; code <= UART_ERR_STALE_LOCK; ++code) {
        const std::string text = UartResultText(code);
        EXPECT_EQ(text.find("/dev/"), std::string::npos) << text;
        EXPECT_EQ(text.find("dialout"), std::string::npos) << text;
    }
}

} // namespace
