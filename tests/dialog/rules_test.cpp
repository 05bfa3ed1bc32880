// The alarm rules (deadbands, on/off delays) seen through the outputs they switch, one reading
// a tick, against the recorder and the fake serial library.
#include "fakes.h"

#include "module/module.h"
#include "monitor/alarmrules.h"
#include "monitor/listener.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace {

// A reading in a table: a temperature, or a read that fails.
constexpr int FAILS = 1000000;

// The module's answer to a read of `temperature`, as the fake serial library gives it.
std::string Reply(int temperature) {
    char text[MODULE_REPLY_SIZE];
    if (temperature < 0)
        std::snprintf(text, sizeof text, "!-%llX", -static_cast<long long>(temperature));
    else
        std::snprintf(text, sizeof text, "!%X", static_cast<unsigned>(temperature));
    return text;
}

// `seconds` readings of a wave from 39 to 40 and 41 C and back every 10 s, as norvak-sim's
// --profile wave:39:41:10 gives it, read once a second.
std::vector<int> Wave(int seconds) {
    std::vector<int> readings;
    for (int t = 0; t < seconds; ++t)
        readings.push_back(
            static_cast<int>(std::lround(40 - std::cos(2 * std::numbers::pi * t / 10))));
    return readings;
}

// Keeps every tick's report.
class CReportKeeper : public CMonitorListener {
public:
    void OnTick(const CMonitorRecord& /*rec*/, const MonitorTickReport& report) override {
        reports.push_back(report);
    }
    std::vector<MonitorTickReport> reports;
};

class MonitorRulesTest : public MonitorFixture {
protected:
    void SetUp() override {
        MonitorFixture::SetUp();
        monitor.AddListener(keeper);
        OpenConnection();
        g_bMonitoring = 1;
    }

    // One tick with `temperature` read and `freePct` % free; the output commands it sent that
    // switched an output, as "N:temp on" / "N:disk off" with N the reading's number from 1.
    // A command that sends an output's state again (a refresh) switches nothing.
    std::string Tick(int temperature, std::uint64_t freePct = 50) {
        ++m_nReadings;
        uart.readResult = temperature == FAILS ? 6 : 0;
        uart.readReply = temperature == FAILS ? "" : Reply(temperature);
        wnd.diskFree = freePct;
        wnd.diskTotal = 100;
        log.clear();
        monitor.OnTimer(MONITOR_TIMER_ID);
        std::string switches;
        for (const std::string& call : UartCalls(log)) {
            const std::string command = call.substr(call.find(' ', 5) + 1);
            // "#AA1cDD": output c to DD.
            if (command.rfind("#011", 0) != 0)
                continue;
            const bool on = command[6] == '1';
            bool& output = m_outputs[command[4] == '0' ? 0 : 1];
            if (on == output)
                continue;
            output = on;
            switches += (switches.empty() ? "" : ", ") + std::to_string(m_nReadings) + ":" +
                        (command[4] == '0' ? "temp" : "disk") +
                        (command[6] == '1' ? " on" : " off");
        }
        return switches;
    }
    // Ticks through `temperatures` (the disk at 50 %); every command sent, comma separated.
    std::string Run(const std::vector<int>& temperatures) {
        std::string all;
        for (int t : temperatures) {
            const std::string switches = Tick(t);
            if (!switches.empty())
                all += (all.empty() ? "" : ", ") + switches;
        }
        return all;
    }
    // Back to no rules, the default limits and both alarms off, for the next case of a table.
    void Reset() {
        monitor.m_rules = {};
        wnd.m_texts[IDC_MAX_TEMP] = "40";
        wnd.m_texts[IDC_MIN_FREE_DISK] = "20";
        Tick(25, 50);
        m_nReadings = 0;
    }
    // Ticks through `freePcts` with the temperature at 25 C.
    std::string RunDisk(const std::vector<std::uint64_t>& freePcts) {
        std::string all;
        for (std::uint64_t pct : freePcts) {
            const std::string switches = Tick(25, pct);
            if (!switches.empty())
                all += (all.empty() ? "" : ", ") + switches;
        }
        return all;
    }

    CReportKeeper keeper;
    int m_nReadings = 0;
    bool m_outputs[2] = {}; // as the module has them, from the commands sent
};

// Counts the switches in a list Run gave.
int Switches(const std::string& list) {
    if (list.empty())
        return 0;
    int count = 1;
    for (char c : list)
        count += c == ',' ? 1 : 0;
    return count;
}

TEST_F(MonitorRulesTest, WaveAroundTheMaximum) {
    struct Case {
        const char* name;
        MonitorAlarmRules rules;
        int switches; // in 60 s of the 39-41 C wave, maximum 40 C
        const char* first;
    };
    const Case cases[] = {
        // 40 C comes and goes every 10 s: on at 40, off at 39, twice a period.
        {"no rules", {}, 12, "3:temp on, 10:temp off, 13:temp on"},
        // The wave never gets below 38 C: on once and held.
        {"deadband 2", {.tempDeadband = 2}, 1, "3:temp on"},
        {"deadband 1: off only at 38, never reached", {.tempDeadband = 1}, 1, "3:temp on"},
        // 40 C or more lasts 7 readings, so a delay of 3 only moves the switch on later.
        {"on-delay 3", {.onDelay = 3}, 12, "6:temp on, 10:temp off"},
        // Below 40 C lasts 3 readings: an off-delay of 3 needs a fourth.
        {"off-delay 3", {.offDelay = 3}, 1, "3:temp on"},
        // ... and 2 a third: the last dip of the minute is cut off by its end.
        {"off-delay 2", {.offDelay = 2}, 11, "3:temp on, 12:temp off"},
        {"deadband 2 and on-delay 3", {.tempDeadband = 2, .onDelay = 3}, 1, "6:temp on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        monitor.m_rules = c.rules;
        const std::string switches = Run(Wave(60));
        EXPECT_EQ(Switches(switches), c.switches) << switches;
        EXPECT_EQ(switches.rfind(c.first, 0), 0u) << switches;
        Reset();
    }
}

TEST_F(MonitorRulesTest, TemperatureSequences) {
    struct Case {
        const char* name;
        MonitorAlarmRules rules;
        std::uint32_t maxTemp;
        std::vector<int> readings;
        const char* switches;
    };
    const Case cases[] = {
        {"one failed read, no delay", {}, 40, {25, 25, FAILS, 25, 25}, "3:temp on, 4:temp off"},
        {"one failed read, on-delay 3: nothing", {.onDelay = 3}, 40, {25, 25, FAILS, 25, 25}, ""},
        {"three failed reads, on-delay 3: nothing",
         {.onDelay = 3},
         40,
         {25, FAILS, FAILS, FAILS, 25},
         ""},
        {"four failed reads, on-delay 3: on at the fourth",
         {.onDelay = 3},
         40,
         {25, FAILS, FAILS, FAILS, FAILS, 25},
         "5:temp on, 6:temp off"},
        {"a failure in the deadband keeps the alarm on",
         {.tempDeadband = 2},
         40,
         {41, FAILS, 39, 37},
         "1:temp on, 4:temp off"},
        {"on-delay 2 restarts when the condition flips back",
         {.onDelay = 2},
         40,
         {45, 45, 30, 45, 45, 45},
         "6:temp on"},
        {"off-delay 3: a short dip switches nothing, a long one after four",
         {.offDelay = 3},
         40,
         {45, 30, 30, 30, 45, 30, 30, 30, 30},
         "1:temp on, 9:temp off"},
        {"on- and off-delay 1",
         {.onDelay = 1, .offDelay = 1},
         40,
         {45, 45, 30, 45, 30, 30},
         "2:temp on, 6:temp off"},
        {"deadband 2: on at the maximum, off only below maximum - 2",
         {.tempDeadband = 2},
         40,
         {39, 40, 39, 38, 37, 39, 40},
         "2:temp on, 5:temp off, 7:temp on"},
        {"a deadband past the maximum goes below zero",
         {.tempDeadband = 5},
         1,
         {1, 0, -4, -5, 0, 1},
         "1:temp on, 4:temp off, 6:temp on"},
        {"the largest maximum: only a failed read is over it",
         {},
         4294967295u,
         {2147483647, FAILS, 2147483647},
         "2:temp on, 3:temp off"},
        {"the largest deadband: never off again",
         {.tempDeadband = 4294967295u},
         10,
         {10, -2147483647 - 1},
         "1:temp on"},
        {"the largest on-delay waits", {.onDelay = 4294967295u}, 40, {45, 45, 45, 45}, ""},
        {"maximum 0, below zero", {.tempDeadband = 3}, 0, {0, -3, -4}, "1:temp on, 3:temp off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        monitor.m_rules = c.rules;
        wnd.m_texts[IDC_MAX_TEMP] = std::to_string(c.maxTemp);
        EXPECT_EQ(Run(c.readings), c.switches);
        Reset();
    }
}

TEST_F(MonitorRulesTest, DiskSequences) {
    struct Case {
        const char* name;
        MonitorAlarmRules rules;
        std::vector<std::uint64_t> freePcts;
        const char* switches;
    };
    // The minimum is 20 %.
    const Case cases[] = {
        {"no rules", {}, {21, 20, 21, 20}, "2:disk on, 3:disk off, 4:disk on"},
        {"deadband 5: on at the minimum, off only above minimum + 5",
         {.diskDeadband = 5},
         {21, 20, 21, 25, 26, 21, 20},
         "2:disk on, 5:disk off, 7:disk on"},
        {"on-delay 2", {.onDelay = 2}, {20, 20, 21, 20, 20, 20}, "6:disk on"},
        {"off-delay 2", {.offDelay = 2}, {20, 30, 30, 20, 30, 30, 30}, "1:disk on, 7:disk off"},
        {"the temperature deadband leaves the disk alone",
         {.tempDeadband = 50},
         {20, 21},
         "1:disk on, 2:disk off"},
        {"the largest deadband", {.diskDeadband = 4294967295u}, {20, 100}, "1:disk on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        monitor.m_rules = c.rules;
        EXPECT_EQ(RunDisk(c.freePcts), c.switches);
        Reset();
    }
}

TEST_F(MonitorRulesTest, AFailedDiskQueryCountsAsFull) {
    monitor.m_rules = {.diskDeadband = 5, .onDelay = 1};
    wnd.diskOk = false;
    EXPECT_EQ(Tick(25), "");
    EXPECT_TRUE(keeper.reports.back().diskPending);
    EXPECT_EQ(Tick(25), "2:disk on");
    wnd.diskOk = true;
    EXPECT_EQ(Tick(25, 24), "") << "within the deadband";
}

TEST_F(MonitorRulesTest, BothAlarmsKeepTheirOwnDelays) {
    monitor.m_rules = {.onDelay = 2, .offDelay = 1};
    const struct {
        int temperature;
        std::uint64_t freePct;
        const char* switches;
    } steps[] = {
        {45, 10, ""}, {45, 10, ""},           {45, 50, "3:temp on"},
        {30, 10, ""}, {30, 10, "5:temp off"}, {30, 10, "6:disk on"},
        {45, 50, ""}, {45, 50, "8:disk off"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(m_nReadings + 1);
        EXPECT_EQ(Tick(s.temperature, s.freePct), s.switches);
    }
}

TEST_F(MonitorRulesTest, TheReportTellsConditionPendingAndReadingsLeft) {
    monitor.m_rules = {.tempDeadband = 2, .onDelay = 2};
    const struct {
        int temperature;
        std::uint32_t condition;
        std::uint32_t alarm;
        bool pending;
        std::uint32_t left;
    } steps[] = {
        {45, 1, 0, true, 2}, {45, 1, 0, true, 1},  {39, 0, 0, false, 0}, {45, 1, 0, true, 2},
        {45, 1, 0, true, 1}, {45, 1, 1, false, 0}, {39, 1, 1, false, 0}, {37, 0, 0, false, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(m_nReadings + 1);
        Tick(s.temperature);
        const MonitorTickReport& r = keeper.reports.back();
        EXPECT_EQ(r.tempCondition, s.condition);
        EXPECT_EQ(r.tempAlarm, s.alarm);
        EXPECT_EQ(r.tempPending, s.pending);
        EXPECT_EQ(r.tempReadingsLeft, s.left);
        EXPECT_EQ(monitor.m_rec.m_nTempAlarm, s.alarm) << "the output follows the decided alarm";
        EXPECT_FALSE(r.diskPending);
    }
}

// The resend of a command the module did not acknowledge works on the decided alarm.
TEST_F(MonitorRulesTest, AFailedCommandIsSentAgainAfterTheDelay) {
    monitor.m_rules = {.onDelay = 1};
    uart.setResults = {6};
    EXPECT_EQ(Tick(45), "");
    EXPECT_EQ(Tick(45), "2:temp on");
    EXPECT_EQ(wnd.m_texts[IDC_TEMP_ALARM], "1") << "shown as decided";
    EXPECT_EQ(monitor.m_rec.m_nTempAlarm, 0u) << "not accepted";
    // The condition is gone and, with no off-delay, so is the alarm at once; the output's
    // state is unknown, so it is set off and known again.
    EXPECT_EQ(Tick(30), "3:temp off");
    EXPECT_EQ(Tick(30), "");
}

// Without rules every reading decides, as the dialog always did: over a long mixed sequence
// the decided alarm is the plain comparison of that reading, and nothing is ever pending.
TEST_F(MonitorRulesTest, WithoutRulesEveryReadingDecides) {
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    for (int i = 0; i < 2000; ++i) {
        SCOPED_TRACE(i);
        const int temperature = next(10) == 0 ? FAILS : static_cast<int>(next(9)) + 36;
        const std::uint64_t freePct = next(6) + 18;
        uart.setResults = {static_cast<std::uint16_t>(next(5) == 0 ? 6 : 0)};
        Tick(temperature, freePct);
        const MonitorTickReport& r = keeper.reports.back();
        EXPECT_EQ(r.tempAlarm, temperature == FAILS || temperature >= 40 ? 1u : 0u);
        EXPECT_EQ(r.tempCondition, r.tempAlarm);
        EXPECT_EQ(r.diskAlarm, freePct <= 20 ? 1u : 0u);
        EXPECT_EQ(r.diskCondition, r.diskAlarm);
        EXPECT_FALSE(r.tempPending || r.diskPending);
    }
}

// Through the run's own loop on the fake clock: a tick that comes late is one reading, and a
// new start counts its delay from zero.
using MonitorRulesRunTest = MonitorFixture;

TEST_F(MonitorRulesRunTest, DelaysCountReadingsAndAStartBeginsAgain) {
    monitor.m_rules = {.onDelay = 3};
    uart.readReply = "!2D"; // 45 C throughout
    // The timer ticks at 1500, 2500, ... ms; at 2600 ms the thread is held for 5 s (a late
    // tick, as on a loaded machine): the ticks missed meanwhile coalesce into one reading.
    wnd.ActionAt(2600, [&] { wnd.Sleep(5000); });
    wnd.ClickAt(9550, IDC_ACTIVE);
    wnd.Click(IDC_ACTIVE);
    int readsBeforeOn = -1;
    int reads = 0;
    for (const std::string& call : UartCalls(log)) {
        if (call == "uart exchange ~0175")
            ++reads;
        if (call == "uart exchange #011001" && readsBeforeOn < 0)
            readsBeforeOn = reads;
    }
    EXPECT_EQ(readsBeforeOn, 4) << "the fourth reading, though 7 s passed after the first";

    // A run stopped while the condition waits, then a new one: the count starts again.
    log.clear();
    wnd.ClickAt(wnd.now + 2550, IDC_ACTIVE); // two readings, then the stop
    uart.readReply = "!2D";
    monitor.m_rules = {.onDelay = 2};
    wnd.Click(IDC_ACTIVE);
    EXPECT_EQ(UartCalls(log),
              (CallLog{"uart open 1 9600 8 0 0", "uart exchange #010000", "uart exchange ~0175",
                       "uart exchange ~0175", "uart close 1"}));
    log.clear();
    wnd.ClickAt(wnd.now + 3550, IDC_ACTIVE); // three readings
    wnd.Click(IDC_ACTIVE);
    EXPECT_EQ(UartCalls(log),
              (CallLog{"uart open 1 9600 8 0 0", "uart exchange #010000", "uart exchange ~0175",
                       "uart exchange ~0175", "uart exchange ~0175", "uart exchange #011001",
                       "uart close 1"}));
}

} // namespace
