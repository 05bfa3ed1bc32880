// The run of a whole line over the fake serial library: several modules on one port, each
// with its own answers, read in turn once a period on a fake clock.
#include "common/fakeuart.h"
#include "module/module.h"
#include "monitor/linerun.h"
#include "monitor/record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// The modules on the fake line, by address: a temperature, or silence.
struct CFakeModule {
    int temperature = 25;
    bool silent = false;
};

class CFakeDisk : public CMonitorDiskQuery {
public:
    std::uint64_t freePct = 50;
    bool QueryFreeSpace(std::uint64_t& freeToCaller, std::uint64_t& total) override {
        freeToCaller = freePct;
        total = 100;
        return true;
    }
};

// Keeps what the listeners were told.
class CLineRecorder : public CLineListener {
public:
    void OnModuleTick(std::size_t index, const CMonitorRecord& rec,
                      const MonitorTickReport& report) override {
        ticks.push_back({index, rec, report});
    }
    void OnModuleAnswering(std::size_t index, bool answering) override {
        changes.push_back(std::to_string(index) + (answering ? " answers" : " not answering"));
    }
    struct CTick {
        std::size_t index;
        CMonitorRecord rec;
        MonitorTickReport report;
    };
    std::vector<CTick> ticks;
    std::vector<std::string> changes;
};

class LineRunTest : public testing::Test {
protected:
    void SetUp() override {
        uart.Install();
        uart.answer = [this](const std::string& command, std::string& reply) {
            return Answer(command, reply);
        };
        run.AddListener(recorder);
    }
    void TearDown() override {
        run.Stop();
        CFakeUart::Remove();
    }

    // The fake line's answer: the addressed module's, or silence (code 6).
    std::uint16_t Answer(const std::string& command, std::string& reply) {
        // "~AA7N" reads, "#AA0000" and "#AA1cDD" switch.
        const std::size_t tail = command[0] == '~' ? 2 : 4;
        const int address = std::stoi(command.substr(1, command.size() - 1 - tail));
        const CFakeModule& module = modules[address];
        if (module.silent) {
            reply.clear();
            return 6;
        }
        char text[16];
        std::snprintf(text, sizeof text, "!%X", static_cast<unsigned>(module.temperature));
        reply = command[0] == '~' ? text : ">";
        return 0;
    }

    // A line with a module at each of `addresses`, the defaults' limits.
    static MonitorLineSettings Line(const std::vector<std::uint32_t>& addresses) {
        MonitorLineSettings line;
        for (std::uint32_t address : addresses) {
            MonitorModuleSettings module;
            module.address = address;
            line.modules.push_back(module);
        }
        return line;
    }

    CallLog log;
    CFakeUart uart{log};
    CFakeDisk disk;
    std::map<int, CFakeModule> modules;
    CLineRun run{disk};
    CLineRecorder recorder;
};

// The seconds in which `readCommand` went out, counted by the "tick" entries the test put in the
// log before each Tick, from 0.
std::vector<int> SecondsRead(const CallLog& log, const std::string& readCommand) {
    std::vector<int> seconds;
    int second = -1;
    for (const std::string& entry : log) {
        if (entry == "tick")
            ++second;
        else if (entry == "uart exchange " + readCommand)
            seconds.push_back(second);
    }
    return seconds;
}

TEST_F(LineRunTest, AModuleThatStopsAnsweringIsTriedAtGrowingIntervalsAndTheOthersKeepTheirPeriod) {
    modules[3].silent = true;
    ASSERT_EQ(run.Start(Line({1, 2, 3})), MODULE_OK);
    log.clear();
    for (int s = 0; s <= 40; ++s) {
        log.push_back("tick");
        run.Tick(static_cast<std::uint64_t>(s) * 1000);
    }

    std::vector<int> everySecond;
    for (int s = 0; s <= 40; ++s)
        everySecond.push_back(s);
    EXPECT_EQ(SecondsRead(log, "~0175"), everySecond);
    EXPECT_EQ(SecondsRead(log, "~0275"), everySecond);
    // Three failures in a row, then tries 2, 4, 8, 16 s apart, and at most 30 s.
    EXPECT_EQ(SecondsRead(log, "~0375"), (std::vector<int>{0, 1, 2, 4, 8, 16, 32}));
    EXPECT_EQ(recorder.changes, (std::vector<std::string>{"2 not answering"}));
    EXPECT_FALSE(run.Answering(2));
    // Its reading is a failed read: 9999 and the alarm on, as for one module.
    EXPECT_EQ(run.Record(2).m_nTemperature, MONITOR_TEMP_READ_FAILED);
    const auto last = std::find_if(recorder.ticks.rbegin(), recorder.ticks.rend(),
                                   [](const CLineRecorder::CTick& t) { return t.index == 2; });
    ASSERT_NE(last, recorder.ticks.rend());
    EXPECT_EQ(last->report.tempAlarm, 1u);
}

TEST_F(LineRunTest, AModuleThatAnswersAgainIsReadEveryPeriodAndGetsItsOutputsAgain) {
    modules[2].silent = true;
    ASSERT_EQ(run.Start(Line({1, 2})), MODULE_OK);
    log.clear();
    for (int s = 0; s <= 12; ++s) {
        if (s == 5)
            modules[2].silent = false;
        log.push_back("tick");
        run.Tick(static_cast<std::uint64_t>(s) * 1000);
    }
    // Tried at 4 (silent) and 8 (answers), then every period.
    EXPECT_EQ(SecondsRead(log, "~0275"), (std::vector<int>{0, 1, 2, 4, 8, 9, 10, 11, 12}));
    EXPECT_EQ(recorder.changes, (std::vector<std::string>{"1 not answering", "1 answers"}));
    EXPECT_TRUE(run.Answering(1));
    // While silent it is sent no command, each of which would only time out as well; at its
    // first answer both outputs go out (25 C, 50 % free: off) and are confirmed, and none is
    // sent after.
    EXPECT_EQ(SecondsRead(log, "#021001"), (std::vector<int>{}));
    EXPECT_EQ(SecondsRead(log, "#021000"), (std::vector<int>{8}));
    EXPECT_EQ(SecondsRead(log, "#021100"), (std::vector<int>{8}));
}

TEST_F(LineRunTest, AnOutputGoesOutAsSoonAsItsAlarmIsDecidedAheadOfTheOtherReads) {
    modules[1].temperature = 45;
    ASSERT_EQ(run.Start(Line({1, 2})), MODULE_OK);
    EXPECT_EQ(
        log, (CallLog{"uart open 1 9600 8 0 0", "uart exchange #010000", "uart exchange #020000"}));
    log.clear();
    run.Tick(0);
    EXPECT_EQ(log,
              (CallLog{"uart exchange ~0175", "uart exchange #011001", "uart exchange ~0275"}));
}

TEST_F(LineRunTest, EachModuleHasItsOwnLimitsAndOutput1FollowsTheDiskOnlyWhereAsked) {
    modules[1].temperature = 45;
    modules[2].temperature = 25;
    disk.freePct = 10;
    MonitorLineSettings line = Line({1, 2});
    line.modules[0].maxTemp = 50;
    line.modules[1].maxTemp = 20;
    line.modules[1].diskOutput = false;
    ASSERT_EQ(run.Start(line), MODULE_OK);
    log.clear();
    run.Tick(0);
    EXPECT_EQ(log, (CallLog{"uart exchange ~0175", "uart exchange #011101", "uart exchange ~0275",
                            "uart exchange #021001"}));
    ASSERT_EQ(recorder.ticks.size(), 2u);
    EXPECT_EQ(recorder.ticks[0].report.tempAlarm, 0u);
    EXPECT_EQ(recorder.ticks[1].report.tempAlarm, 1u);
    // The alarm is decided and told, only no output follows it.
    EXPECT_EQ(recorder.ticks[1].report.diskAlarm, 1u);
    EXPECT_FALSE(recorder.ticks[1].report.diskOutputSent);
}

TEST_F(LineRunTest, StartOpensThePortOnceAndASilentClearStillReadsTheModule) {
    uart.openResult = 3;
    EXPECT_EQ(run.Start(Line({1, 2})), 3);
    EXPECT_EQ(log, (CallLog{"uart open 1 9600 8 0 0"}));

    uart.openResult = 0;
    modules[2].silent = true;
    log.clear();
    ASSERT_EQ(run.Start(Line({1, 2})), MODULE_OK);
    EXPECT_EQ(run.ClearStatus(0), MODULE_OK);
    EXPECT_EQ(run.ClearStatus(1), 6);
    modules[2].silent = false;
    log.clear();
    run.Tick(0);
    // Its outputs were never confirmed off: both go out with its first reading.
    EXPECT_EQ(log, (CallLog{"uart exchange ~0175", "uart exchange ~0275", "uart exchange #021000",
                            "uart exchange #021100"}));
}

TEST_F(LineRunTest, AnAddressOutside1To255OpensNothingAndASilentLineAnswersNoClear) {
    for (std::uint32_t address : {0u, 256u}) {
        log.clear();
        EXPECT_EQ(run.Open(Line({1, address})), MODULE_ERR_ADDRESS) << address;
        EXPECT_TRUE(log.empty()) << address;
    }
    modules[1].silent = true;
    modules[2].silent = true;
    ASSERT_EQ(run.Open(Line({1, 2})), MODULE_OK);
    EXPECT_FALSE(run.ClearAll()) << "nobody answered";
    modules[2].silent = false;
    EXPECT_TRUE(run.ClearAll()) << "one module answered";
}

// Alone on its line a module keeps its period whatever it answers: there is nobody to make
// room for, and its alarm must be told the moment it is back.
TEST_F(LineRunTest, ALoneModuleIsReadEveryPeriodThroughAnyFailure) {
    ASSERT_EQ(run.Start(Line({1})), MODULE_OK);
    modules[1].silent = true;
    for (int s = 0; s < 10; ++s) {
        log.push_back("tick");
        run.Tick(static_cast<std::uint64_t>(s) * 1000);
    }
    EXPECT_EQ(SecondsRead(log, "~0175"), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(recorder.changes.empty());
    EXPECT_TRUE(run.Answering(0));
}

// Each failed exchange costs a timeout and the guard time after it: with three modules dying
// at once, the others must still be read every period, before any of the failing ones, and
// the failing ones take turns, one a period.
TEST_F(LineRunTest, FailingModulesTakeTurnsOneAPeriodAfterTheModulesThatAnswer) {
    ASSERT_EQ(run.Start(Line({1, 2, 3, 4})), MODULE_OK);
    log.clear();
    log.push_back("tick");
    run.Tick(0);
    for (int address : {2, 3, 4})
        modules[address].silent = true;
    constexpr int SECONDS = 12;
    for (int s = 1; s < SECONDS; ++s) {
        log.push_back("tick");
        run.Tick(static_cast<std::uint64_t>(s) * 1000);
    }
    std::vector<int> everySecond;
    for (int s = 0; s < SECONDS; ++s)
        everySecond.push_back(s);
    EXPECT_EQ(SecondsRead(log, "~0175"), everySecond);
    // The tick that finds them failing reads all three; from then on one a tick at most, and
    // the three take turns until they count as not answering (after three failures each).
    std::vector<int> failingReads(SECONDS, 0);
    for (const char* read : {"~0275", "~0375", "~0475"}) {
        const std::vector<int> seconds = SecondsRead(log, read);
        EXPECT_GE(std::count_if(seconds.begin(), seconds.end(), [](int s) { return s <= 7; }), 4)
            << read << ": its turns";
        for (int s : seconds)
            ++failingReads[static_cast<std::size_t>(s)];
    }
    EXPECT_EQ(failingReads[1], 3);
    for (int s = 2; s < SECONDS; ++s)
        EXPECT_LE(failingReads[static_cast<std::size_t>(s)], 1) << "second " << s;
    // Within each tick the module that answers comes first.
    for (std::size_t i = 0; i + 1 < log.size(); ++i) {
        if (log[i] == "tick") {
            EXPECT_EQ(log[i + 1], "uart exchange ~0175") << "entry " << i;
        }
    }
    EXPECT_EQ(recorder.changes,
              (std::vector<std::string>{"1 not answering", "2 not answering", "3 not answering"}));
    // No command to a module that does not answer: each would cost a timeout of its own.
    for (const std::string& entry : log) {
        EXPECT_FALSE(entry.rfind("uart exchange #0", 0) == 0 && entry != "uart exchange #011000" &&
                     entry != "uart exchange #011100")
            << entry;
    }
}

} // namespace
