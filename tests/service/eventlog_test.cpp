// The event log told a run's ticks: one line when a fault begins and one when it ends, the
// alarms as the module accepted them, and nothing for healthy readings unless asked.
#include "service/eventlog.h"

#include "module/module.h"
#include "monitor/monitor.h"
#include "uart/uart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int NOT_SENT = -1;
constexpr int KEEP = -1; // an alarm as the last tick left it

// One tick as the monitor reports it, with the record as the tick left it.
struct Tick {
    ModuleStatus read = MODULE_OK;
    std::uint32_t temp = 25;    // the reading when the read succeeded
    int out0 = NOT_SENT;        // status of the output 0 command, if one went out
    int tempAlarm = KEEP;       // the temperature alarm after the tick
    bool diskOk = true;         // the free space was measured
    std::uint32_t diskPct = 50; // the share when it was
    int out1 = NOT_SENT;        // status of the output 1 command, if one went out
    int diskAlarm = KEEP;       // the disk alarm after the tick
};

struct EventLogCase {
    const char* name;
    bool logReadings;
    std::vector<Tick> ticks;
    std::vector<std::string> lines; // each line's expected beginning, in order
};

Tick Ok(std::uint32_t temp) {
    Tick t;
    t.temp = temp;
    return t;
}
Tick Failed(ModuleStatus status) {
    Tick t;
    t.read = status;
    return t;
}
Tick WithOut0(Tick t, int status, int alarm) {
    t.out0 = status;
    t.tempAlarm = alarm;
    return t;
}
Tick WithDisk(Tick t, bool ok, std::uint32_t pct, int status, int alarm) {
    t.diskOk = ok;
    t.diskPct = pct;
    t.out1 = status;
    t.diskAlarm = alarm;
    return t;
}

const EventLogCase CASES[] = {
    {"HealthyReadingsLogNothing", false, {Ok(25), Ok(26), Ok(25)}, {}},
    {"HealthyReadingsWithLogReadings",
     true,
     {Ok(25), Failed(UART_ERR_TIMEOUT)},
     {"<6>reading: 25 C, 50 % free, outputs 0 0", "<3>temperature reads failing: code 6: "}},
    {"CrossingBothWays",
     false,
     {Ok(25), WithOut0(Ok(45), MODULE_OK, 1), Ok(46), WithOut0(Ok(39), MODULE_OK, 0)},
     {"<4>temperature alarm on: 45 C, at or above the maximum 40 C; output 0 on",
      "<5>temperature alarm off: 39 C, below the maximum 40 C; output 0 off"}},
    {"SilentModuleBeginsAndEndsOnce",
     false,
     {Ok(25), WithOut0(Failed(UART_ERR_TIMEOUT), UART_ERR_TIMEOUT, 0),
      WithOut0(Failed(UART_ERR_TIMEOUT), UART_ERR_TIMEOUT, 0),
      WithOut0(Failed(UART_ERR_TIMEOUT), UART_ERR_TIMEOUT, 0), WithOut0(Ok(25), MODULE_OK, 0)},
     {"<3>temperature reads failing: code 6: ",
      "<4>output 0 command not acknowledged, sent again: code 6: ",
      "<5>temperature reads back: 25 C after 3 failed reads",
      "<5>output 0 command acknowledged again"}},
    {"ChangingCodesAreOneEpisode",
     false,
     {Failed(UART_ERR_TIMEOUT), Failed(UART_ERR_BAD_REPLY), Failed(MODULE_ERR_REPLY),
      Failed(UART_ERR_TIMEOUT), Ok(30)},
     {"<3>temperature reads failing: code 6: ",
      "<5>temperature reads back: 30 C after 4 failed reads"}},
    {"FailedReadSwitchesTheAlarmOn",
     false,
     {WithOut0(Failed(UART_ERR_TIMEOUT), MODULE_OK, 1), Failed(UART_ERR_TIMEOUT),
      WithOut0(Ok(25), MODULE_OK, 0)},
     {"<3>temperature reads failing: code 6: ",
      "<4>temperature alarm on: the read failed (9999), at or above the maximum 40 C; output 0 on",
      "<5>temperature reads back: 25 C after 2 failed reads",
      "<5>temperature alarm off: 25 C, below the maximum 40 C; output 0 off"}},
    {"DevicePulledAndBack",
     false,
     {Ok(25), Failed(UART_ERR_IO), Failed(UART_ERR_NO_DEVICE), Failed(UART_ERR_IO), Ok(25)},
     {"<3>device gone: ", "<5>device back: "}},
    {"DeviceBackButTheModuleSilent",
     false,
     {Failed(UART_ERR_IO), Failed(UART_ERR_TIMEOUT), Failed(UART_ERR_TIMEOUT), Ok(25)},
     {"<3>device gone: ", "<5>device back: ", "<3>temperature reads failing: code 6: ",
      "<5>temperature reads back: 25 C after 3 failed reads"}},
    {"SilentThenPulled",
     false,
     {Failed(UART_ERR_TIMEOUT), Failed(UART_ERR_IO), Failed(UART_ERR_NO_DEVICE), Ok(25)},
     {"<3>temperature reads failing: code 6: ", "<3>device gone: ", "<5>device back: "}},
    {"UnacknowledgedOutputOnceUntilAcknowledged",
     false,
     {WithOut0(Ok(45), UART_ERR_TIMEOUT, 0), WithOut0(Ok(45), UART_ERR_TIMEOUT, 0),
      WithOut0(Ok(45), MODULE_OK, 1), Ok(45)},
     {"<4>output 0 command not acknowledged, sent again: code 6: ",
      "<5>output 0 command acknowledged again",
      "<4>temperature alarm on: 45 C, at or above the maximum 40 C; output 0 on"}},
    {"DiskAlarmBothWaysAndAFailingQuery",
     false,
     {WithDisk(Ok(25), true, 15, MODULE_OK, 1), WithDisk(Ok(25), false, 0, NOT_SENT, 1),
      WithDisk(Ok(25), false, 0, NOT_SENT, 1), WithDisk(Ok(25), true, 50, MODULE_OK, 0)},
     {"<4>disk alarm on: 15 % free, at or below the minimum 20 %; output 1 on",
      "<3>free disk space cannot be measured", "<5>free disk space measured again: 50 %",
      "<5>disk alarm off: 50 % free, above the minimum 20 %; output 1 off"}},
    {"UnacknowledgedDiskOutput",
     false,
     {WithDisk(Ok(25), true, 15, UART_ERR_IO, 0), WithDisk(Ok(25), true, 15, UART_ERR_IO, 0),
      WithDisk(Ok(25), true, 15, MODULE_OK, 1)},
     {"<4>output 1 command not acknowledged, sent again: code 8: ",
      "<5>output 1 command acknowledged again", "<4>disk alarm on: 15 % free"}},
};

// Names the case in failure messages and test lists.
void PrintTo(const EventLogCase& c, std::ostream* os) {
    *os << c.name;
}

class EventLogTable : public testing::TestWithParam<EventLogCase> {};

TEST_P(EventLogTable, LogsEachEventOnce) {
    const EventLogCase& c = GetParam();
    std::vector<std::string> lines;
    CEventLog log([&lines](const std::string& line) { lines.push_back(line); }, c.logReadings);
    CMonitorRecord rec;
    MonitorSetDefaults(rec);
    log.OnRunStarted(rec);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("<5>run started: COM 1 (", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("9600 baud, address 1, maximum temperature 40 C, minimum free disk "
                            "space 20 %"),
              std::string::npos)
        << lines[0];
    lines.clear();

    for (const Tick& t : c.ticks) {
        MonitorTickReport report;
        report.read = true;
        report.readStatus = t.read;
        rec.m_nTemperature = t.read == MODULE_OK ? t.temp : MONITOR_TEMP_READ_FAILED;
        report.tempOutputSent = t.out0 != NOT_SENT;
        report.tempOutputStatus = static_cast<ModuleStatus>(t.out0 == NOT_SENT ? 0 : t.out0);
        if (t.tempAlarm != KEEP)
            rec.m_nTempAlarm = static_cast<std::uint32_t>(t.tempAlarm);
        report.diskQueried = true;
        report.diskQueryOk = t.diskOk;
        rec.m_dwFreeDiskPct = t.diskOk ? t.diskPct : 0;
        report.diskOutputSent = t.out1 != NOT_SENT;
        report.diskOutputStatus = static_cast<ModuleStatus>(t.out1 == NOT_SENT ? 0 : t.out1);
        if (t.diskAlarm != KEEP)
            rec.m_nDiskAlarm = static_cast<std::uint32_t>(t.diskAlarm);
        report.complete = true;
        log.OnTick(rec, report);
    }

    std::string all;
    for (const std::string& line : lines)
        all += "  " + line + "\n";
    ASSERT_EQ(lines.size(), c.lines.size()) << all;
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind(c.lines[i], 0), 0u) << "line " << i << ":\n" << all;

    lines.clear();
    log.OnRunStopped(rec);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("<5>run stopped: ", 0), 0u) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(Ticks, EventLogTable, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<EventLogCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(EventLog, LinesCarryTheirPriorityPrefix) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    LogWriteLine(stream, LogPriority::Warning, "a warning");
    LogWriteLine(stream, LogPriority::Info, "a reading");
    std::rewind(stream);
    char text[64] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, stream);
    std::fclose(stream);
    EXPECT_EQ(std::string(text, n), "<4>a warning\n<6>a reading\n");
}

} // namespace
