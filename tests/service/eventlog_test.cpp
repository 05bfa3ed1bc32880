// The event log over the monitor's own ticks (the recorder window and the fake serial library):
// each alarm change at the tick it is decided, with its cause; the module's answer to an output
// command when it is not the plain success; a fault's beginning and end; nothing for healthy
// readings unless asked.
#include "service/eventlog.h"

#include "app/monitor.h"
#include "dialog/fakes.h"
#include "module/module.h"
#include "uart/uart.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace {

// Module answers: a clean confirmation, one the link cannot take (garbled, or refused), none.
constexpr std::uint16_t CLEAN = UART_OK;
constexpr std::uint16_t GARBLED = MODULE_ERR_REPLY;
constexpr std::uint16_t MISSING = UART_ERR_TIMEOUT;

// What one tick meets: the module's answer to the read, the disk, the output commands' results.
struct Step {
    const char* readReply = "!19"; // 25 C
    std::uint16_t readResult = UART_OK;
    bool diskOk = true;
    std::uint64_t diskFree = 50; // of 100
    std::deque<std::uint16_t> setResults = {};
};

struct EventLogCase {
    const char* name;
    std::vector<Step> steps;
    // The output commands as the module received them ("#011001": output 0 on) and the log
    // lines, in order; a line ending in "..." is matched up to there.
    std::vector<std::string> events;
    const char* maxTemp = "40";
    bool logReadings = false;
    MonitorAlarmRules rules = {};
};

const EventLogCase CASES[] = {
    {"HealthyReadingsLogNothing", {{}, {.readReply = "!1A"}, {}}, {}},
    {"HealthyReadingsWithLogReadings",
     {{}, {.readResult = MISSING}},
     {"<6>reading: 25 C, 50 % free, outputs 0 0", "#011001",
      "<3>temperature reads failing: code 6: ...",
      "<4>temperature alarm on: the read failed (9999)"},
     "40",
     true},

    // Output 0 switched on and off, with each kind of confirmation.
    {"OnAndOffConfirmed",
     {{.readReply = "!2D"}, {.readReply = "!2E"}, {.readReply = "!26"}},
     {"#011001", "<4>temperature alarm on: 45 C >= 40 C", "#011000",
      "<4>temperature alarm off: 38 C < 40 C"}},
    {"OnWithAGarbledConfirmation",
     {{.readReply = "!2D", .setResults = {GARBLED}}, {.readReply = "!2D"}, {.readReply = "!2D"}},
     {"#011001", "<4>temperature alarm on: 45 C >= 40 C",
      "<3>output 0 on: not confirmed by the module (code 106), sent again", "#011001",
      "<4>output 0 on: confirmed"}},
    {"OnWithAMissingConfirmationForSeveralTicks",
     {{.readReply = "!2D", .setResults = {MISSING}},
      {.readReply = "!2D", .setResults = {MISSING}},
      {.readReply = "!2D", .setResults = {MISSING}},
      {.readReply = "!2D"}},
     {"#011001", "<4>temperature alarm on: 45 C >= 40 C",
      "<3>output 0 on: not confirmed by the module (code 6), sent again", "#011001", "#011001",
      "#011001", "<4>output 0 on: confirmed"}},
    {"OffWithAGarbledConfirmation",
     {{.readReply = "!2D"}, {.readReply = "!26", .setResults = {GARBLED}}, {.readReply = "!26"}},
     {"#011001", "<4>temperature alarm on: 45 C >= 40 C", "#011000",
      "<4>temperature alarm off: 38 C < 40 C",
      "<3>output 0 off: not confirmed by the module (code 106), sent again", "#011000",
      "<4>output 0 off: confirmed"}},
    // The module switched the output on but its reply was garbled; the alarm went back before
    // any command was confirmed. Both switches are told, then the state confirmed.
    {"OnAndBackOffBeforeAnyConfirmation",
     {{.readReply = "!2D", .setResults = {GARBLED}},
      {.readReply = "!26", .setResults = {MISSING}},
      {.readReply = "!26"},
      {.readReply = "!26"}},
     {"#011001", "<4>temperature alarm on: 45 C >= 40 C",
      "<3>output 0 on: not confirmed by the module (code 106), sent again", "#011000",
      "<4>temperature alarm off: 38 C < 40 C", "#011000", "<4>output 0 off: confirmed"}},

    // Failed reads: decided on the read's status, whatever the maximum.
    {"FailedReadSwitchesTheAlarmOnAndTheFloodRuleHolds",
     {{.readResult = MISSING, .setResults = {MISSING}},
      {.readResult = MISSING, .setResults = {MISSING}},
      {.readReply = "?01", .setResults = {MISSING}},
      {}},
     {"#011001", "<3>temperature reads failing: code 6: ...",
      "<4>temperature alarm on: the read failed (9999)",
      "<3>output 0 on: not confirmed by the module (code 6), sent again", "#011001", "#011001",
      "#011000", "#011100", "<4>temperature reads back: 25 C after 3 failed reads",
      "<4>temperature alarm off: 25 C < 40 C", "<4>output 0 off: confirmed"}},
    {"GenuineReadingOf9999IsAReading",
     {{.readReply = "!270F"}, {.readReply = "!2327"}},
     {"#011001", "<4>temperature alarm on: 9999 C >= 9000 C", "#011000",
      "<4>temperature alarm off: 8999 C < 9000 C"},
     "9000"},
    // The alarm holds through the failed reads, though 9999 is below the maximum.
    {"FailedReadUnderAMaximumAbove9999",
     {{.readReply = "!2711"}, {.readResult = MISSING}, {.readResult = MISSING}, {}},
     {"#011001", "<4>temperature alarm on: 10001 C >= 10000 C",
      "<3>temperature reads failing: code 6: ...", "#011000", "#011100",
      "<4>temperature reads back: 25 C after 2 failed reads",
      "<4>temperature alarm off: 25 C < 10000 C"},
     "10000"},

    // Fault episodes: one line when each begins and one when it ends.
    {"ChangingCodesAreOneEpisode",
     {{.readResult = MISSING, .setResults = {CLEAN}},
      {.readResult = UART_ERR_BAD_REPLY},
      {.readReply = "?01"},
      {.readResult = MISSING},
      {.readReply = "!1E"}},
     {"#011001", "<3>temperature reads failing: code 6: ...",
      "<4>temperature alarm on: the read failed (9999)", "#011000", "#011100",
      "<4>temperature reads back: 30 C after 4 failed reads",
      "<4>temperature alarm off: 30 C < 40 C"}},
    {"DevicePulledAndBack",
     {{.readResult = UART_ERR_IO, .setResults = {UART_ERR_IO}},
      {.readResult = UART_ERR_NO_DEVICE, .setResults = {UART_ERR_NO_DEVICE}},
      {}},
     {"#011001", "<3>device gone: ...", "<4>temperature alarm on: the read failed (9999)",
      "<3>output 0 on: not confirmed by the module (code 8), sent again", "#011001", "#011000",
      "#011100", "<4>device back: ...", "<4>temperature alarm off: 25 C < 40 C",
      "<4>output 0 off: confirmed"}},
    {"DeviceBackButTheModuleSilent",
     {{.readResult = UART_ERR_IO}, {.readResult = MISSING}, {}},
     {"#011001", "<3>device gone: ...", "<4>temperature alarm on: the read failed (9999)",
      "<4>device back: ...", "<3>temperature reads failing: code 6: ...", "#011000", "#011100",
      "<4>temperature reads back: 25 C after 2 failed reads",
      "<4>temperature alarm off: 25 C < 40 C"}},

    // A module that was silent may have restarted with its outputs off: both are sent again at
    // the first good read, and an output that is on says so once.
    {"ModuleBackAfterASilenceGetsItsOutputAgain",
     {{.readReply = "!2D"}, {.readResult = MISSING}, {.readReply = "!2D"}, {.readReply = "!2D"}},
     {"#011001", "<4>temperature alarm on: 45 C >= 40 C",
      "<3>temperature reads failing: code 6: ...", "#011001", "#011100",
      "<4>temperature reads back: 45 C after 1 failed read",
      "<4>output 0 on: sent again, the module may have restarted"}},

    // Output 1 and the disk.
    {"DiskAlarmBothWaysAndAFailingQuery",
     {{.diskFree = 15},
      {.diskFree = 25},
      {.diskOk = false},
      {.diskOk = false},
      {.diskFree = 20},
      {.diskFree = 50}},
     {"#011101", "<4>disk alarm on: 15 % free <= 20 %", "#011100",
      "<4>disk alarm off: 25 % free > 20 %", "#011101",
      "<3>free disk space cannot be measured (taken as 0 %)",
      "<4>disk alarm on: the free space query failed (0 %)",
      // the fifth tick is output 1's turn to be sent again while it is on
      "#011101", "<4>free disk space measured again: 20 %", "#011100",
      "<4>disk alarm off: 50 % free > 20 %"}},
    // With a deadband the off line names the point it went off below (above), not the limit.
    {"TemperatureDeadbandNamesTheOffPoint",
     {{.readReply = "!29"}, {.readReply = "!27"}, {.readReply = "!25"}},
     {"#011001", "<4>temperature alarm on: 41 C >= 40 C", "#011000",
      "<4>temperature alarm off: 37 C < 38 C"},
     "40",
     false,
     {.tempDeadband = 2}},
    {"DiskDeadbandNamesTheOffPoint",
     {{.diskFree = 20}, {.diskFree = 24}, {.diskFree = 26}},
     {"#011101", "<4>disk alarm on: 20 % free <= 20 %", "#011100",
      "<4>disk alarm off: 26 % free > 25 %"},
     "40",
     false,
     {.diskDeadband = 5}},
    {"DiskOutputWithAMissingConfirmation",
     {{.diskFree = 15, .setResults = {MISSING}}, {.diskFree = 15}, {.diskFree = 15}},
     {"#011101", "<4>disk alarm on: 15 % free <= 20 %",
      "<3>output 1 on: not confirmed by the module (code 6), sent again", "#011101",
      "<4>output 1 on: confirmed"}},
    {"BothOutputsInOneTick",
     {{.readReply = "!2D", .diskFree = 15, .setResults = {GARBLED, CLEAN}},
      {.readReply = "!2D", .diskFree = 15}},
     {"#011001", "#011101", "<4>temperature alarm on: 45 C >= 40 C",
      "<3>output 0 on: not confirmed by the module (code 106), sent again",
      "<4>disk alarm on: 15 % free <= 20 %", "#011001", "<4>output 0 on: confirmed"}},
};

// Names the case in failure messages and test lists.
void PrintTo(const EventLogCase& c, std::ostream* os) {
    *os << c.name;
}

// The output commands and the log lines of `log`, in order.
std::vector<std::string> Events(const CallLog& log) {
    std::vector<std::string> events;
    for (const std::string& entry : log) {
        if (entry.rfind("uart exchange #", 0) == 0)
            events.push_back(entry.substr(14));
        else if (entry.rfind("<", 0) == 0)
            events.push_back(entry);
    }
    return events;
}

bool Matches(const std::string& line, const std::string& expected) {
    const std::string more = "...";
    if (expected.size() >= more.size() &&
        expected.compare(expected.size() - more.size(), more.size(), more) == 0)
        return line.rfind(expected.substr(0, expected.size() - more.size()), 0) == 0;
    return line == expected;
}

std::string Listing(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines)
        all += "  " + line + "\n";
    return all;
}

// The monitor with the event log writing into the call log, beside the serial exchanges.
class EventLogTest : public MonitorFixture {
protected:
    void SetUp() override {
        MonitorFixture::SetUp();
        monitor.AddListener(eventLog);
    }
    // A run begun as a start does it, without its wait loop: connection open, outputs cleared.
    void BeginRun() {
        OpenConnection();
        ASSERT_EQ(ModuleClearOutputs(), MODULE_OK);
        g_bMonitoring = 1;
        eventLog.OnRunStarted(monitor.m_rec);
        log.clear();
    }

    CEventLog eventLog{[this](const std::string& line) { log.push_back(line); }, false};
};

class EventLogTable : public EventLogTest, public testing::WithParamInterface<EventLogCase> {};

TEST_P(EventLogTable, TellsEachOutputChangeAndEachFaultOnce) {
    const EventLogCase& c = GetParam();
    eventLog = CEventLog([this](const std::string& line) { log.push_back(line); }, c.logReadings);
    wnd.m_texts[IDC_MAX_TEMP] = c.maxTemp;
    monitor.m_rules = c.rules;
    ASSERT_NO_FATAL_FAILURE(BeginRun());
    for (const Step& step : c.steps) {
        uart.readReply = step.readReply;
        uart.readResult = step.readResult;
        uart.setResults = step.setResults;
        wnd.diskOk = step.diskOk;
        wnd.diskFree = step.diskFree;
        monitor.OnTimer(MONITOR_TIMER_ID);
    }

    const std::vector<std::string> events = Events(log);
    ASSERT_EQ(events.size(), c.events.size()) << Listing(events);
    for (std::size_t i = 0; i < events.size(); ++i)
        EXPECT_TRUE(Matches(events[i], c.events[i]))
            << "event " << i << ", expected " << c.events[i] << ":\n"
            << Listing(events);
}

INSTANTIATE_TEST_SUITE_P(Ticks, EventLogTable, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<EventLogCase>& param) {
                             return std::string(param.param.name);
                         });

// A whole run through the start button: the start's clear is told beside the run-started line,
// and the stop after the readings.
TEST_F(EventLogTest, StartTellsItsClearAndStopItsReadings) {
    uart.readReplies = {"!2D"};
    wnd.ClickAt(2550, IDC_ACTIVE);

    wnd.Click(IDC_ACTIVE);

    const std::vector<std::string> events = Events(log);
    ASSERT_EQ(events.size(), 8u) << Listing(events);
    EXPECT_EQ(events[0], "#010000");
    EXPECT_EQ(events[1].rfind("<5>run started: COM 1 (", 0), 0u) << events[1];
    EXPECT_NE(events[1].find("9600 baud, address 1, maximum temperature 40 C, minimum free disk "
                             "space 20 %"),
              std::string::npos)
        << events[1];
    EXPECT_EQ(events[2], "<4>outputs 0 and 1 switched off (start)");
    EXPECT_EQ(events[3], "#011001");
    EXPECT_EQ(events[4], "<4>temperature alarm on: 45 C >= 40 C");
    EXPECT_EQ(events[5], "#011000");
    EXPECT_EQ(events[6], "<4>temperature alarm off: 25 C < 40 C");
    EXPECT_EQ(events[7].rfind("<5>run stopped: ", 0), 0u) << events[7];
    EXPECT_NE(events[7].find(" closed after 2 readings"), std::string::npos) << events[7];
}

// A clear that something answered, but not with ">", starts the run; the log says so at error
// instead of the switched-off line, and the outputs' first confirmations end the episode.
TEST_F(EventLogTest, AnUnconfirmedClearIsToldAndTheFirstConfirmationsEndIt) {
    uart.ackReply = "\xBE"; // ">" with bit 7 set
    uart.onExchange = [this](const std::string& command) {
        if (command == "#010000")
            uart.ackReply = ">";
    };
    uart.readReplies = {"!2D"};
    wnd.ClickAt(2550, IDC_ACTIVE);

    wnd.Click(IDC_ACTIVE);

    const std::vector<std::string> events = Events(log);
    ASSERT_EQ(events.size(), 11u) << Listing(events);
    EXPECT_EQ(events[2], "<3>outputs 0 and 1: the start's clear was not confirmed by the module "
                         "(code 106: " +
                             std::string(ModuleStatusText(MODULE_ERR_REPLY)) +
                             "); both are sent again at the first reading");
    EXPECT_EQ(events[3], "#011001");
    EXPECT_EQ(events[4], "#011100");
    EXPECT_EQ(events[5], "<4>temperature alarm on: 45 C >= 40 C");
    EXPECT_EQ(events[6], "<4>output 0 on: confirmed");
    EXPECT_EQ(events[7], "<4>output 1 off: confirmed");
    EXPECT_EQ(events[8], "#011000");
}

} // namespace
