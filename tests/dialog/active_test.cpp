// Start and stop of a run, seen call by call through the recorder with a fake clock.
#include "fakes.h"

#include "module/module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class MonitorActiveTest : public MonitorFixture {
protected:
    // Exchanges from the first entry equal to `from` on.
    CallLog UartCallsFrom(const std::string& from) {
        const auto at = std::find(log.begin(), log.end(), from);
        EXPECT_NE(at, log.end()) << from;
        return UartCalls(CallLog(at, log.end()));
    }
    void ExpectIdle() {
        EXPECT_EQ(g_bMonitoring, 0u);
        EXPECT_FALSE(monitor.IsInActive());
        EXPECT_FALSE(wnd.timerRunning);
        EXPECT_TRUE(wnd.m_enabled[IDC_ACTIVE]);
        EXPECT_TRUE(wnd.m_enabled[IDOK]);
        EXPECT_EQ(wnd.m_captions[IDC_ACTIVE], "Active");
    }
};

// `passes` passes of the wait loop, counted from `firstPass`, with a tick after every tenth
// (the timer starts with the first pass; the default readings send nothing).
void AppendWaitLoop(CallLog& calls, int passes, int firstPass = 1) {
    for (int pass = firstPass; pass < firstPass + passes; ++pass) {
        calls.push_back("Sleep 100");
        calls.push_back("DispatchWaitingEvents");
        if (pass % 10 == 0) {
            calls.push_back("> tick");
            calls.push_back("uart exchange ~0175");
            calls.push_back("QueryFreeSpace");
        }
    }
}

TEST_F(MonitorActiveTest, StartTicksAndStopInOrder) {
    wnd.ClickAt(3550, IDC_ACTIVE);
    bool inActiveDuringRun = false;
    wnd.ActionAt(2000, [&] { inActiveDuringRun = monitor.IsInActive(); });

    wnd.Click(IDC_ACTIVE);

    CallLog expected = {
        "> click 1003",     "EnableButton 1003 0",   "uart open 1 9600 8 0 0",
        "Sleep 500",        "uart exchange #010000", "SetButtonText 1003 Stop",
        "EnableButton 1 0", "DispatchWaitingEvents", "EnableButton 1003 1",
        "SetTimer 1 1000",
    };
    AppendWaitLoop(expected, 31); // ticks at 1500, 2500 and 3500 ms; the stop at 3600 ms
    Append(expected, {
                         "> click 1003",
                         "EnableButton 1003 0",
                         "KillTimer 1",
                         "SetButtonText 1003 Active",
                         "Sleep 1100",
                         "uart close 1",
                         "DispatchWaitingEvents",
                         "EnableButton 1 1",
                         "EnableButton 1003 1",
                     });
    EXPECT_EQ(WithoutTextCalls(log), expected);
    EXPECT_TRUE(inActiveDuringRun);
    EXPECT_EQ(g_modulePort, 0);
    ExpectIdle();
}

TEST_F(MonitorActiveTest, OpensWithTheRecordsPortBaudAndAddress) {
    wnd.m_texts[IDC_COM_PORT] = "7";
    wnd.m_texts[IDC_BAUD] = "115200";
    wnd.m_texts[IDC_ADDRESS] = "12";
    wnd.ClickAt(600, IDC_ACTIVE);
    wnd.Click(IDC_ACTIVE);
    EXPECT_EQ(UartCalls(log),
              (CallLog{"uart open 7 115200 8 0 0", "uart exchange #120000", "uart close 7"}));
}

TEST_F(MonitorActiveTest, StartErrors) {
    struct Case {
        const char* name;
        const char* address;
        std::uint16_t openResult;
        std::uint16_t clearResult;
        const char* firstLine;
        std::string detail;
        CallLog uartCalls;
        std::uint8_t portAfter;
    };
    const std::string device = ModuleDeviceName(1);
    const Case cases[] = {
        {"address 0",
         "0",
         0,
         0,
         "Norvak Initialize Error! Error Code=102",
         ModuleStatusText(MODULE_ERR_ADDRESS),
         {},
         0},
        {"address 256",
         "256",
         0,
         0,
         "Norvak Initialize Error! Error Code=102",
         ModuleStatusText(MODULE_ERR_ADDRESS),
         {},
         0},
        {"open fails with 3",
         "1",
         3,
         0,
         "Norvak Initialize Error! Error Code=3",
         device + ": " + ModuleStatusText(3),
         {"uart open 1 9600 8 0 0"},
         0},
        {"clear fails with 6",
         "1",
         0,
         6,
         "Failed to clear all D/O status! Error Code=6",
         device + ": " + ModuleStatusText(6),
         {"uart open 1 9600 8 0 0", "uart exchange #010000"},
         1},
        {"clear fails with 8",
         "1",
         0,
         8,
         "Failed to clear all D/O status! Error Code=8",
         device + ": " + ModuleStatusText(8),
         {"uart open 1 9600 8 0 0", "uart exchange #010000"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleClose();
        wnd.m_texts[IDC_ADDRESS] = c.address;
        uart.openResult = c.openResult;
        uart.clearResult = c.clearResult;
        log.clear();

        wnd.Click(IDC_ACTIVE);

        EXPECT_STREQ(g_szMessage, c.firstLine);
        const std::string box = std::string("ShowMessage ") + c.firstLine + "\n" + c.detail;
        EXPECT_EQ(std::count(log.begin(), log.end(), box), 1);
        EXPECT_EQ(UartCalls(log), c.uartCalls);
        EXPECT_EQ(g_modulePort, c.portAfter);
        // No run began: the caption never changed, Exit was never disabled, no timer.
        const CallLog calls = WithoutTextCalls(log);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetButtonText 1003 Stop"), 0);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "EnableButton 1 0"), 0);
        EXPECT_EQ(calls.back(), "EnableButton 1003 1");
        ExpectIdle();

        // Active can be pressed again.
        log.clear();
        wnd.Click(IDC_ACTIVE);
        EXPECT_EQ(std::count(log.begin(), log.end(), box), 1);
    }
}

TEST_F(MonitorActiveTest, AddressErrorNamesTheRuleAndNoDevice) {
    wnd.m_texts[IDC_ADDRESS] = "0";
    wnd.Click(IDC_ACTIVE);
    const CallLog expected = {
        "> click 1003",
        "EnableButton 1003 0",
        std::string("ShowMessage Norvak Initialize Error! Error Code=102\n") +
            ModuleStatusText(MODULE_ERR_ADDRESS),
        "DispatchWaitingEvents",
        "EnableButton 1003 1",
    };
    EXPECT_EQ(WithoutTextCalls(log), expected);
    EXPECT_EQ(std::string(ModuleStatusText(MODULE_ERR_ADDRESS)).find("/dev/"), std::string::npos);
}

TEST_F(MonitorActiveTest, FailedClearLeavesConnectionOpenAndNextStartReopens) {
    uart.clearResult = 6;
    wnd.Click(IDC_ACTIVE);
    EXPECT_EQ(g_modulePort, 1);

    uart.clearResult = 0;
    log.clear();
    wnd.ClickAt(wnd.now + 1000, IDC_ACTIVE);
    wnd.Click(IDC_ACTIVE);

    EXPECT_EQ(UartCalls(log), (CallLog{"uart close 1", "uart open 1 9600 8 0 0",
                                       "uart exchange #010000", "uart close 1"}));
    ExpectIdle();
}

// Something answered the clear, only not with ">" (a 7E1 module sets bit 7 of every byte, a
// refusal, noise): the run starts, and its first tick sends both outputs, as their state is
// not known.
TEST_F(MonitorActiveTest, ClearAnsweredButNotConfirmedStartsTheRun) {
    struct Case {
        const char* name;
        const char* clearReply;
        std::uint16_t clearResult;
    };
    const Case cases[] = {
        {"bit 7 set", "\xBE", 0},
        {"refused", "?01", 0},
        {"noise after it", ">JUNK", 0},
        {"a NUL in it", ">", UART_ERR_BAD_REPLY},
        {"too long", ">", UART_ERR_REPLY_TOO_LONG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleClose();
        uart.clearResult = c.clearResult;
        uart.ackReply = c.clearReply;
        uart.onExchange = [this](const std::string& command) {
            if (command == "#010000")
                uart.ackReply = ">";
        };
        log.clear();
        wnd.ClickAt(wnd.now + 1550, IDC_ACTIVE);
        wnd.Click(IDC_ACTIVE);

        EXPECT_EQ(UartCallsFrom("> click 1003"),
                  (CallLog{"uart open 1 9600 8 0 0", "uart exchange #010000", "uart exchange ~0175",
                           "uart exchange #011000", "uart exchange #011100", "uart close 1"}));
        for (const std::string& call : log)
            EXPECT_EQ(call.rfind("ShowMessage", 0), std::string::npos) << call;
        ExpectIdle();
    }
}

TEST_F(MonitorActiveTest, StopSendsNoOutputCommand) {
    uart.readReply = "!2D"; // 45: output 0 goes on at the first tick
    wnd.diskFree = 10;      // output 1 too
    wnd.ClickAt(2550, IDC_ACTIVE);
    wnd.Click(IDC_ACTIVE);

    EXPECT_EQ(UartCallsFrom("> click 1003"),
              (CallLog{"uart open 1 9600 8 0 0", "uart exchange #010000", "uart exchange ~0175",
                       "uart exchange #011001", "uart exchange #011101", "uart exchange ~0175",
                       "uart close 1"}));
    // The readings and alarm states stay as the last tick left them.
    EXPECT_EQ(wnd.m_texts[IDC_TEMPERATURE], "45");
    EXPECT_EQ(wnd.m_texts[IDC_TEMP_ALARM], "1");
    EXPECT_EQ(wnd.m_texts[IDC_DISK_ALARM], "1");
}

TEST_F(MonitorActiveTest, StartAfterStopWithAlarmOnSendsItAgain) {
    uart.readReply = "!2D";
    wnd.ClickAt(1550, IDC_ACTIVE);
    wnd.Click(IDC_ACTIVE);
    ASSERT_EQ(wnd.m_texts[IDC_TEMP_ALARM], "1");

    log.clear();
    wnd.ClickAt(wnd.now + 1550, IDC_ACTIVE);
    wnd.Click(IDC_ACTIVE);

    // The clear switched output 0 off; the first tick switches it on again.
    EXPECT_EQ(UartCalls(log),
              (CallLog{"uart open 1 9600 8 0 0", "uart exchange #010000", "uart exchange ~0175",
                       "uart exchange #011001", "uart close 1"}));
    EXPECT_EQ(wnd.m_texts[IDC_TEMP_ALARM], "1");
}

TEST_F(MonitorActiveTest, ExitDisabledFromStopUntilTheTeardownHasEnded) {
    // Exit pressed every 50 ms from the click on Active until well after the teardown.
    for (std::uint64_t at = 0; at <= 6000; at += 50)
        wnd.ClickAt(at, IDOK);
    wnd.ClickAt(2550, IDC_ACTIVE);

    wnd.Click(IDC_ACTIVE);

    // Every press made before the buttons came back was dropped, the ones made during the
    // 1100 ms pause (2600..3700 ms) included.
    EXPECT_EQ(wnd.exitClicks, 0);
    EXPECT_EQ(wnd.now, 3700u);
    EXPECT_EQ(std::count(log.begin(), log.end(), "> dropped click 1"), 3700 / 50 + 1);
    const auto stopCaption = std::find(log.begin(), log.end(), "SetButtonText 1003 Stop");
    const auto exitBack = std::find(log.begin(), log.end(), "EnableButton 1 1");
    ASSERT_NE(stopCaption, log.end());
    ASSERT_NE(exitBack, log.end());
    EXPECT_EQ(std::find(log.begin(), stopCaption, "EnableButton 1 0"), stopCaption);
    EXPECT_NE(std::find(stopCaption, exitBack, "EnableButton 1 0"), exitBack);
    EXPECT_EQ(std::find(exitBack, log.end(), "uart close 1"), log.end());

    // Once idle, Exit works.
    wnd.now = 3750;
    wnd.DeliverDue();
    EXPECT_EQ(wnd.exitClicks, 1);
}

TEST_F(MonitorActiveTest, ClicksQueuedWhileActiveIsDisabledNeverCount) {
    struct Case {
        const char* name;
        std::uint64_t at;
    };
    const Case cases[] = {
        {"during the 500 ms pause of the start", 200},
        {"during the 1100 ms pause of the teardown", 3000},
        {"at the end of the teardown", 3700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wnd.now = 0;
        log.clear();
        wnd.ClickAt(c.at, IDC_ACTIVE);
        wnd.ClickAt(2550, IDC_ACTIVE); // the stop

        wnd.Click(IDC_ACTIVE);

        EXPECT_EQ(std::count(log.begin(), log.end(), "> dropped click 1003"), 1);
        // One run of two ticks; no second start.
        EXPECT_EQ(std::count(log.begin(), log.end(), "uart open 1 9600 8 0 0"), 1);
        EXPECT_EQ(std::count(log.begin(), log.end(), "> tick"), 2);
        ExpectIdle();
    }
}

TEST_F(MonitorActiveTest, EditsDuringARun) {
    uart.readReply = "!19"; // 25
    wnd.EditAt(1200, IDC_MAX_TEMP, "20");
    wnd.EditAt(1200, IDC_COM_PORT, "2");
    wnd.ClickAt(1550, IDC_ACTIVE);
    wnd.Click(IDC_ACTIVE);
    // The new limit counts at the next tick; the port only at the next start.
    EXPECT_EQ(UartCalls(log),
              (CallLog{"uart open 1 9600 8 0 0", "uart exchange #010000", "uart exchange ~0175",
                       "uart exchange #011001", "uart close 1"}));

    log.clear();
    wnd.ClickAt(wnd.now + 600, IDC_ACTIVE);
    wnd.Click(IDC_ACTIVE);
    EXPECT_EQ(UartCalls(log).front(), "uart open 2 9600 8 0 0");
}

TEST_F(MonitorActiveTest, RequestStopEndsTheRunAsStopDoes) {
    wnd.ActionAt(1550, [&] { monitor.RequestStop(); });
    wnd.Click(IDC_ACTIVE);

    const CallLog calls = WithoutTextCalls(log);
    ASSERT_GE(calls.size(), 9u);
    EXPECT_EQ(CallLog(calls.end() - 9, calls.end()),
              (CallLog{"DispatchWaitingEvents", "EnableButton 1003 0", "KillTimer 1",
                       "SetButtonText 1003 Active", "Sleep 1100", "uart close 1",
                       "DispatchWaitingEvents", "EnableButton 1 1", "EnableButton 1003 1"}));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "> tick"), 1);
    EXPECT_EQ(g_modulePort, 0);
    ExpectIdle();
}

TEST_F(MonitorActiveTest, RequestStopWhileIdleDoesNothing) {
    monitor.RequestStop();
    EXPECT_EQ(log, CallLog{});
    ExpectIdle();
}

TEST_F(MonitorActiveTest, RequestStopBeforeTheTimerStartsSkipsTheRun) {
    // Due at the dispatch that follows the clear, before Active is enabled again.
    wnd.ActionAt(500, [&] { monitor.RequestStop(); });
    wnd.Click(IDC_ACTIVE);

    const CallLog calls = WithoutTextCalls(log);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetTimer 1 1000"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "EnableButton 1003 1"), 1);
    EXPECT_EQ(calls.back(), "EnableButton 1003 1");
    EXPECT_EQ(UartCalls(log),
              (CallLog{"uart open 1 9600 8 0 0", "uart exchange #010000", "uart close 1"}));
    ExpectIdle();
}

TEST_F(MonitorActiveTest, StartReachedDuringTheTeardownOpensNothing) {
    // A click that bypasses the disabled button must not start a run inside the first.
    wnd.ClickAt(1550, IDC_ACTIVE);
    wnd.ActionAt(2000, [&] { monitor.OnActive(); });
    wnd.Click(IDC_ACTIVE);

    EXPECT_EQ(std::count(log.begin(), log.end(), "uart open 1 9600 8 0 0"), 1);
    EXPECT_EQ(UartCalls(log).back(), "uart close 1");
    ExpectIdle();
}

// A module that restarted between two reads has its outputs off and says nothing: an output
// that is on is sent again every 10 ticks (output 1 half way between output 0's); one that is
// off is not. After failed reads the first good one sends both, whatever they are.
TEST_F(MonitorActiveTest, OutputsAreSentAgainAtTheirTurnAndAfterTheModuleAnswersAgain) {
    struct Case {
        const char* name;
        std::vector<int> failedReads; // the ticks whose read times out
        const char* reply;
        std::uint64_t freePct;
        // "tick:command" of every output command in 30 ticks
        std::vector<std::string> commands;
    };
    const Case cases[] = {
        {"both on",
         {},
         "!2D",
         10,
         {"1:#011001", "1:#011101", "5:#011101", "10:#011001", "15:#011101", "20:#011001",
          "25:#011101", "30:#011001"}},
        {"both off", {}, "!19", 50, {}},
        {"off, reads fail at 12 and 13",
         {12, 13},
         "!19",
         50,
         {"12:#011001", "14:#011000", "14:#011100"}},
        {"on, a read fails at 7",
         {7},
         "!2D",
         50,
         {"1:#011001", "8:#011001", "8:#011100", "10:#011001", "20:#011001", "30:#011001"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 30 ticks: the first 1.5 s after the click, then one a second.
        wnd.ClickAt(wnd.now + 30550, IDC_ACTIVE);
        log.clear();
        wnd.diskFree = c.freePct;
        uart.readReply = c.reply;
        int tick = 0;
        uart.onExchange = [&](const std::string& command) {
            if (command[0] == '~')
                ++tick;
            const bool fails = std::find(c.failedReads.begin(), c.failedReads.end(), tick + 1) !=
                               c.failedReads.end();
            uart.readResult = fails ? 6 : 0;
        };
        wnd.Click(IDC_ACTIVE);
        std::vector<std::string> commands;
        tick = 0;
        for (const std::string& call : UartCallsFrom("> click 1003")) {
            if (call == "uart exchange ~0175")
                ++tick;
            else if (call.rfind("uart exchange #011", 0) == 0)
                commands.push_back(std::to_string(tick) + ":" + call.substr(14));
        }
        EXPECT_EQ(commands, c.commands);
        ExpectIdle();
        uart.onExchange = nullptr;
        uart.readResult = 0;
    }
}

} // namespace
