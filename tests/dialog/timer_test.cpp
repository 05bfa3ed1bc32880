// The periodic check, one tick at a time, against the recorder and the fake serial library.
#include "fakes.h"

#include "module/module.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class MonitorTimerTest : public MonitorFixture {
protected:
    void SetUp() override {
        MonitorFixture::SetUp();
        OpenConnection();
        g_bMonitoring = 1;
    }
    // Serial exchanges of the next tick.
    CallLog Tick() {
        log.clear();
        monitor.OnTimer(MONITOR_TIMER_ID);
        return UartCalls(log);
    }
};

CallLog Load() {
    CallLog calls;
    for (const MonitorBinding& binding : g_monitorBindings)
        calls.push_back("GetControlText " + std::to_string(binding.controlId));
    return calls;
}

// The show of a record with the defaults' settings and these readings and alarms.
CallLog Show(const char* temperature, const char* freePct, const char* tempAlarm,
             const char* diskAlarm) {
    return {
        "SetControlText 1002 1",
        "SetControlText 1001 9600",
        "SetControlText 1000 1",
        std::string("SetControlText 1007 ") + freePct,
        std::string("SetControlText 1006 ") + temperature,
        "SetControlText 1005 20",
        "SetControlText 1004 40",
        std::string("SetControlText 1008 ") + tempAlarm,
        std::string("SetControlText 1009 ") + diskAlarm,
    };
}

TEST_F(MonitorTimerTest, OneCompleteTickInOrder) {
    uart.readReply = "!2D"; // 45, over the maximum of 40
    wnd.diskFree = 10;      // 10 %, under the minimum of 20

    monitor.OnTimer(MONITOR_TIMER_ID);

    CallLog expected = Load();
    expected.push_back("uart exchange ~0175");
    Append(expected, Show("45", "0", "0", "0"));
    expected.push_back("uart exchange #011001");
    Append(expected, Show("45", "0", "1", "0"));
    expected.push_back("QueryFreeSpace");
    expected.push_back("uart exchange #011101");
    Append(expected, Show("45", "10", "1", "1"));
    EXPECT_EQ(log, expected);
}

TEST_F(MonitorTimerTest, TemperatureAlarm) {
    struct Case {
        const char* name;
        std::uint32_t maxTemp;
        const char* alarmBefore;
        std::uint16_t readResult;
        const char* reply;
        const char* shown;
        CallLog setCommands;
        const char* alarmAfter;
    };
    const Case cases[] = {
        {"at the maximum", 40, "0", 0, "!28", "40", {"uart exchange #011001"}, "1"},
        {"at the maximum again", 40, "1", 0, "!28", "40", {}, "1"},
        {"one under", 40, "1", 0, "!27", "39", {"uart exchange #011000"}, "0"},
        {"under and off", 40, "0", 0, "!27", "39", {}, "0"},
        {"read timeout", 40, "0", 6, "", "9999", {"uart exchange #011001"}, "1"},
        {"reply without !", 40, "0", 0, ">28", "9999", {"uart exchange #011001"}, "1"},
        // The fail-safe holds whatever the maximum: a failed read is told by its status.
        {"failed read, max over 9999", 10000, "0", 6, "", "9999", {"uart exchange #011001"}, "1"},
        {"failed read, highest maximum",
         4294967295u,
         "0",
         6,
         "",
         "9999",
         {"uart exchange #011001"},
         "1"},
        // The first good read after failed ones sends output 1 too: the module may have
        // restarted with its outputs off.
        {"a genuine 9999 under the maximum is a reading",
         10000,
         "1",
         0,
         "!270F",
         "9999",
         {"uart exchange #011000", "uart exchange #011100"},
         "0"},
        {"below zero is below the maximum", 40, "0", 0, "!-5", "-5", {}, "0"},
        {"below zero switches it off", 40, "1", 0, "!-5", "-5", {"uart exchange #011000"}, "0"},
        {"lowest reading, maximum 0", 0, "0", 0, "!-80000000", "-2147483648", {}, "0"},
        {"highest reading, highest maximum",
         4294967295u,
         "0",
         0,
         "!7FFFFFFF",
         "2147483647",
         {},
         "0"},
        {"! without a number: the alarm holds", 40, "1", 0, "!", "9999", {}, "1"},
        {"!Z: the alarm holds", 40, "1", 0, "!Z", "9999", {}, "1"},
        {"! without a number switches it on",
         40,
         "0",
         0,
         "! ",
         "9999",
         {"uart exchange #011001"},
         "1"},
        {"maximum 0",
         0,
         "0",
         0,
         "!0",
         "0",
         {"uart exchange #011001", "uart exchange #011100"},
         "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wnd.m_texts[IDC_MAX_TEMP] = std::to_string(c.maxTemp);
        wnd.m_texts[IDC_TEMP_ALARM] = c.alarmBefore;
        uart.readResult = c.readResult;
        uart.readReply = c.reply;

        CallLog expected = {"uart exchange ~0175"};
        Append(expected, c.setCommands);
        EXPECT_EQ(Tick(), expected);
        EXPECT_EQ(wnd.m_texts[IDC_TEMPERATURE], c.shown);
        EXPECT_EQ(wnd.m_texts[IDC_TEMP_ALARM], c.alarmAfter);
        EXPECT_EQ(std::to_string(monitor.m_rec.m_nTempAlarm), c.alarmAfter);
    }
}

TEST_F(MonitorTimerTest, DiskAlarm) {
    constexpr std::uint64_t GB = 1000ull * 1000 * 1000;
    struct Case {
        const char* name;
        std::uint32_t minPct;
        const char* alarmBefore;
        bool queryOk;
        std::uint64_t freeBytes;
        std::uint64_t totalBytes;
        const char* shown;
        CallLog setCommands;
        const char* alarmAfter;
    };
    const Case cases[] = {
        {"at the minimum", 20, "0", true, 20, 100, "20", {"uart exchange #011101"}, "1"},
        {"at the minimum again", 20, "1", true, 20, 100, "20", {}, "1"},
        {"one over", 20, "1", true, 21, 100, "21", {"uart exchange #011100"}, "0"},
        {"large disk", 20, "0", true, 50 * GB, 200 * GB, "25", {}, "0"},
        {"19.9 % truncated",
         20,
         "0",
         true,
         199 * GB,
         1000 * GB,
         "19",
         {"uart exchange #011101"},
         "1"},
        {"query failed", 20, "0", false, 0, 0, "0", {"uart exchange #011101"}, "1"},
        {"query failed, minimum 0", 0, "0", false, 0, 0, "0", {"uart exchange #011101"}, "1"},
        {"zero size", 20, "0", true, 0, 0, "0", {"uart exchange #011101"}, "1"},
        {"zero size with free bytes", 20, "0", true, 5, 0, "0", {"uart exchange #011101"}, "1"},
        {"full disk free", 100, "0", true, 100, 100, "100", {"uart exchange #011101"}, "1"},
        // freeBytes * 100 passes 64 bits above about 184 PB free.
        {"200 PB, all free",
         20,
         "1",
         true,
         200000 * 1000 * GB,
         200000 * 1000 * GB,
         "100",
         {"uart exchange #011100"},
         "0"},
        {"half of the largest size", 20, "0", true, UINT64_MAX / 2, UINT64_MAX, "49", {}, "0"},
        {"all but a byte of the largest size",
         20,
         "0",
         true,
         UINT64_MAX - 1,
         UINT64_MAX,
         "99",
         {},
         "0"},
        {"a byte free of the largest size",
         20,
         "0",
         true,
         1,
         UINT64_MAX,
         "0",
         {"uart exchange #011101"},
         "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wnd.m_texts[IDC_MIN_FREE_DISK] = std::to_string(c.minPct);
        wnd.m_texts[IDC_DISK_ALARM] = c.alarmBefore;
        wnd.diskOk = c.queryOk;
        wnd.diskFree = c.freeBytes;
        wnd.diskTotal = c.totalBytes;

        CallLog expected = {"uart exchange ~0175"};
        Append(expected, c.setCommands);
        EXPECT_EQ(Tick(), expected);
        EXPECT_EQ(wnd.m_texts[IDC_FREE_DISK], c.shown);
        EXPECT_EQ(wnd.m_texts[IDC_DISK_ALARM], c.alarmAfter);
    }
}

TEST_F(MonitorTimerTest, LimitsTypedSinceTheLastTickTakeEffect) {
    uart.readReply = "!19"; // 25
    EXPECT_EQ(Tick(), CallLog{"uart exchange ~0175"});
    wnd.m_texts[IDC_MAX_TEMP] = "25";
    wnd.m_texts[IDC_MIN_FREE_DISK] = "50";
    EXPECT_EQ(Tick(),
              (CallLog{"uart exchange ~0175", "uart exchange #011001", "uart exchange #011101"}));
}

TEST_F(MonitorTimerTest, FailedSetCommandIsSentAgainUntilAccepted) {
    // The field shows the alarm as decided; the record, which the listeners get, keeps what
    // the module accepted until it accepts the command.
    const auto expectAlarm = [&](int id, const char* shown, std::uint32_t accepted) {
        EXPECT_EQ(wnd.m_texts[id], shown);
        EXPECT_EQ(id == IDC_TEMP_ALARM ? monitor.m_rec.m_nTempAlarm : monitor.m_rec.m_nDiskAlarm,
                  accepted);
        EXPECT_EQ(monitor.OutputUnconfirmed(id == IDC_TEMP_ALARM ? 0 : 1),
                  std::to_string(accepted) != shown);
    };
    uart.readReply = "!2D"; // 45
    uart.setResults = {6, 8};

    EXPECT_EQ(Tick(), (CallLog{"uart exchange ~0175", "uart exchange #011001"}));
    expectAlarm(IDC_TEMP_ALARM, "1", 0);
    EXPECT_EQ(Tick(), (CallLog{"uart exchange ~0175", "uart exchange #011001"}));
    expectAlarm(IDC_TEMP_ALARM, "1", 0);
    EXPECT_EQ(Tick(), (CallLog{"uart exchange ~0175", "uart exchange #011001"}));
    expectAlarm(IDC_TEMP_ALARM, "1", 1);
    EXPECT_EQ(Tick(), CallLog{"uart exchange ~0175"});

    // The same for the disk output, and for switching off.
    wnd.diskFree = 10;
    uart.setResults = {6};
    EXPECT_EQ(Tick(), (CallLog{"uart exchange ~0175", "uart exchange #011101"}));
    expectAlarm(IDC_DISK_ALARM, "1", 0);
    EXPECT_EQ(Tick(), (CallLog{"uart exchange ~0175", "uart exchange #011101"}));
    expectAlarm(IDC_DISK_ALARM, "1", 1);

    uart.readReply = "!1";
    uart.setResults = {6};
    EXPECT_EQ(Tick(), (CallLog{"uart exchange ~0175", "uart exchange #011000"}));
    expectAlarm(IDC_TEMP_ALARM, "0", 1);
    EXPECT_EQ(Tick(), (CallLog{"uart exchange ~0175", "uart exchange #011000"}));
    expectAlarm(IDC_TEMP_ALARM, "0", 0);
}

// A failed command may have been carried out with only its reply lost; when the alarm goes
// back meanwhile, the field already shows the new condition, but the output must still be set.
TEST_F(MonitorTimerTest, OutputOfAFailedCommandIsSetAgainWhenTheAlarmGoesBack) {
    uart.readReply = "!2D"; // 45: alarm on
    uart.setResults = {10};
    EXPECT_EQ(Tick(), (CallLog{"uart exchange ~0175", "uart exchange #011001"}));
    EXPECT_EQ(wnd.m_texts[IDC_TEMP_ALARM], "1");
    EXPECT_EQ(monitor.m_rec.m_nTempAlarm, 0u);

    uart.readReply = "!19"; // 25: alarm off again, as the module last accepted
    EXPECT_EQ(Tick(), (CallLog{"uart exchange ~0175", "uart exchange #011000"}));
    EXPECT_EQ(wnd.m_texts[IDC_TEMP_ALARM], "0");
    EXPECT_EQ(Tick(), CallLog{"uart exchange ~0175"}) << "known again: nothing more to send";
}

TEST_F(MonitorTimerTest, FlagAtZeroAfterTheLoadEndsTheTickAtOnce) {
    g_bMonitoring = 0;
    wnd.m_texts[IDC_MAX_TEMP] = "41";
    const CMonitorRecord before = monitor.m_rec;

    monitor.OnTimer(MONITOR_TIMER_ID);

    EXPECT_EQ(log, Load());
    EXPECT_EQ(monitor.m_rec.m_nMaxTemp, 41u); // the load still happened
    EXPECT_EQ(monitor.m_rec.m_nTemperature, before.m_nTemperature);
    EXPECT_EQ(monitor.m_rec.m_dwFreeDiskPct, before.m_dwFreeDiskPct);
}

TEST_F(MonitorTimerTest, FlagClearedBetweenStepsEndsTheTickAtTheNextTest) {
    struct Case {
        const char* clearedBy;
        CallLog expected; // without the loads' and shows' own entries
    };
    const Case cases[] = {
        {"uart exchange ~0175", {"uart exchange ~0175"}},
        {"uart exchange #011001", {"uart exchange ~0175", "uart exchange #011001"}},
        {"QueryFreeSpace",
         {"uart exchange ~0175", "uart exchange #011001", "QueryFreeSpace",
          "uart exchange #011101"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clearedBy);
        g_bMonitoring = 1;
        wnd.m_texts[IDC_TEMP_ALARM] = "0";
        wnd.m_texts[IDC_DISK_ALARM] = "0";
        uart.readReply = "!2D";
        wnd.diskFree = 10;
        const std::string cleared = c.clearedBy;
        uart.onExchange = [&](const std::string& command) {
            if ("uart exchange " + command == cleared)
                g_bMonitoring = 0;
        };
        wnd.onDiskQuery = [&] {
            if (cleared == "QueryFreeSpace")
                g_bMonitoring = 0;
        };
        log.clear();

        monitor.OnTimer(MONITOR_TIMER_ID);

        EXPECT_EQ(WithoutTextCalls(log), c.expected);
        // Whatever was read or sent is shown before the tick ends.
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().rfind("SetControlText 1009", 0), 0u) << log.back();
    }
}

TEST_F(MonitorTimerTest, TickWhileAnotherIsRunningDoesNothing) {
    wnd.m_texts[IDC_MAX_TEMP] = "forty";
    std::size_t logBefore = 0;
    std::size_t logAfter = 0;
    int boxes = 0;
    wnd.onShowMessage = [&] {
        // A nested box (only if a nested tick ran its load) does not nest further.
        if (++boxes > 1)
            return;
        // Ticks fall due while the validation message waits for the user.
        logBefore = log.size();
        monitor.OnTimer(MONITOR_TIMER_ID);
        monitor.OnTimer(MONITOR_TIMER_ID);
        logAfter = log.size();
    };

    monitor.OnTimer(MONITOR_TIMER_ID);

    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(logAfter, logBefore);
    // The outer tick goes on with the values the load left and completes.
    EXPECT_EQ(UartCalls(log), CallLog{"uart exchange ~0175"});
    // Its last step, the show after the disk alarm, was reached.
    EXPECT_EQ(log.back().rfind("SetControlText 1009 ", 0), 0u) << log.back();

    // Once it has returned, ticks run again.
    wnd.onShowMessage = nullptr;
    wnd.m_texts[IDC_MAX_TEMP] = "40";
    EXPECT_EQ(Tick(), CallLog{"uart exchange ~0175"});
    EXPECT_EQ(log.back().rfind("SetControlText 1009 ", 0), 0u) << log.back();
}

TEST_F(MonitorTimerTest, TickWithoutConnectionShowsFailedReadAndSendsNothing) {
    ModuleClose();
    log.clear();
    monitor.OnTimer(MONITOR_TIMER_ID);
    EXPECT_EQ(UartCalls(log), CallLog{});
    EXPECT_EQ(wnd.m_texts[IDC_TEMPERATURE], "9999");
    // The field shows the decided alarm; the module took no command (no connection).
    EXPECT_EQ(wnd.m_texts[IDC_TEMP_ALARM], "1");
    EXPECT_EQ(monitor.m_rec.m_nTempAlarm, 0u);
}

} // namespace
