// Monitor runs on the simulator's line through each fault and through random sequences of
// faults. After every fault, within two ticks of the line being healthy again, the module's
// outputs (as the simulator logs them) equal the alarm conditions of the current readings.
#include "fault_support.h"

#include "module/module.h"
#include "service/eventlog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

struct RunFault {
    const char* name;
    const char* control;
    const char* logged;
    bool wrongReadingPossible; // a stray reply can pass for a reading while it is on
};

const RunFault g_runFaults[] = {
    {"silence", "fault silence", "fault silence on", false},
    {"garbage", "fault garbage", "fault garbage on", false},
    {"no_bang", "fault no-bang", "fault no-bang on", false},
    {"error_reply", "fault error", "fault error on", false},
    {"overlong", "fault overlong", "fault overlong on", false},
    {"split", "fault split", "fault split on", false},
    {"late", "fault late 400", "fault late on", false},
    {"trickle", "fault trickle", "fault trickle on", false},
    {"partial", "fault partial", "fault partial on", false},
    {"double", "fault double", "fault double on", false},
    {"nul_ff", "fault nulff", "fault nulff on", false},
    {"flood", "fault flood", "fault flood on", true},
    {"unsolicited", "fault unsolicited 100", "fault unsolicited on", true},
};

void PrintTo(const RunFault& f, std::ostream* os) {
    *os << f.name;
}

class MonitorThroughFault : public ::testing::TestWithParam<RunFault> {
protected:
    void SetUp() override { ASSERT_TRUE(m_line.Start({"--temp", "45"})); }
    void TearDown() override { ModuleClose(); }
    CSimOnLink m_line;
};

// Both alarms on; under the fault both conditions clear; once the line is healthy both
// outputs must follow, and a new alarm on the healthy line goes out at the next tick.
TEST_P(MonitorThroughFault, OutputsFollowTheReadingsWithinTwoTicksOfTheLineBeingHealthy) {
    const RunFault& fault = GetParam();
    CMonitorRun run(m_line.sim);
    run.simTemp = 45;
    run.SetTemp(45);
    run.SetDisk(10);
    run.wrongReadingPossible = fault.wrongReadingPossible;
    run.At(2, [&] {
        run.FaultOn(fault.control, fault.logged);
        run.SetTemp(25);
        run.SetDisk(50);
    });
    run.At(4, [&] { run.FaultOff(); });
    run.At(6, [&] { run.SetTemp(40); });
    run.At(7, [&] { run.SetDisk(20); });
    run.Run(8);
    EXPECT_EQ(run.checkedTicks, 5); // ticks 1, 2 and 6, 7, 8
}

INSTANTIATE_TEST_SUITE_P(Line, MonitorThroughFault, ::testing::ValuesIn(g_runFaults),
                         [](const auto& param) { return std::string(param.param.name); });

// Reads fail (replies without "!") while output commands still reach the module.
TEST(MonitorFailures, FailedReadShows9999AndSwitchesTheTemperatureAlarmOn) {
    CSimOnLink line;
    ASSERT_TRUE(line.Start({"--temp", "25"}));
    CMonitorRun run(line.sim);
    run.At(2, [&] { run.FaultOn("fault no-bang", "fault no-bang on"); });
    run.At(3, [&] {
        EXPECT_EQ(run.mon.m_rec.m_nTemperature, MONITOR_TEMP_READ_FAILED);
        EXPECT_EQ(run.mon.m_rec.m_nTempAlarm, 1u);
        EXPECT_TRUE(line.sim.WaitOutputs(1, 0, 1000)) << line.sim.Tail().toStdString();
        run.FaultOff();
    });
    run.Run(6);
    ModuleClose();
}

// A garbled read reply is a failed read, never the digits before the noise: taken as 2,
// "!2\xC6" (47 with bit 7 set on its last digit) switched the temperature alarm off at 47.
struct GarbledReplyCase {
    const char* name;
    const char* control;
    const char* logged;
};

const GarbledReplyCase g_garbledReplyCases[] = {
    {"bit7", "fault bit7", "fault bit7 on"},    // "!2\xC6"
    {"space", "fault space", "fault space on"}, // "!2 F"
    {"colon", "fault colon", "fault colon on"}, // "!2F:"
};

void PrintTo(const GarbledReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class GarbledReply : public ::testing::TestWithParam<GarbledReplyCase> {};

TEST_P(GarbledReply, Shows9999AndKeepsOutput0On) {
    const GarbledReplyCase& c = GetParam();
    CSimOnLink line;
    ASSERT_TRUE(line.Start({"--temp", "47"}));
    CMonitorRun run(line.sim);
    run.simTemp = 47;
    run.SetTemp(47);
    run.At(1, [&] { run.FaultOn(c.control, c.logged); });
    for (int tick : {2, 3}) {
        run.At(tick, [&, tick] {
            EXPECT_EQ(run.mon.m_rec.m_nTemperature, MONITOR_TEMP_READ_FAILED) << "tick " << tick;
            EXPECT_EQ(run.mon.m_rec.m_nTempAlarm, 1u) << "tick " << tick;
            if (tick == 3) {
                // Once the module has logged this tick's read, every command of the tick
                // before has been carried out: output 0 must never have gone off.
                for (int read = 1; read <= 3; ++read)
                    ASSERT_TRUE(line.sim.WaitForLine("rx ~0175", 2000))
                        << line.sim.Tail().toStdString();
                EXPECT_EQ(line.sim.CountLines("out 0 0"), 0) << line.sim.Tail().toStdString();
                EXPECT_EQ(line.sim.Output(0), 1);
                run.FaultOff();
            }
        });
    }
    run.Run(5);
    EXPECT_EQ(run.checkedTicks, 2); // ticks 1 and 5
    ModuleClose();
}

INSTANTIATE_TEST_SUITE_P(Line, GarbledReply, ::testing::ValuesIn(g_garbledReplyCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(MonitorFailures, FailedDiskQuerySwitchesTheDiskAlarmOn) {
    CSimOnLink line;
    ASSERT_TRUE(line.Start({"--temp", "25"}));
    CMonitorRun run(line.sim);
    run.At(2, [&] { run.SetDisk(90, false); });
    run.At(3, [&] {
        EXPECT_EQ(run.mon.m_rec.m_dwFreeDiskPct, 0u);
        EXPECT_EQ(line.sim.Output(1), 1);
        run.SetDisk(90, true);
    });
    run.Run(4);
    ModuleClose();
}

// The device goes away for two ticks and comes back behind the same link: the readings and
// the outputs come back by themselves, without a new start.
TEST(MonitorFailures, HangUpAndReturnRecoverWithinTwoTicksWithoutANewStart) {
    CSimOnLink line;
    ASSERT_TRUE(line.Start({"--temp", "25"}));
    CMonitorRun run(line.sim);
    run.At(2, [&] {
        run.HangUp();
        run.SetTemp(45);
    });
    run.At(4, [&] {
        EXPECT_EQ(run.mon.m_rec.m_nTemperature, MONITOR_TEMP_READ_FAILED);
        run.Reappear();
    });
    run.At(6, [&] { run.SetTemp(25); });
    run.Run(7);
    EXPECT_GE(run.checkedTicks, 3);
    ModuleClose();
}

// The dialog's own period: a run polls once a second whatever the line does.
TEST(MonitorFailures, RunPollsOnceASecondOnASilentLine) {
    CSimOnLink line;
    ASSERT_TRUE(line.Start({"--temp", "25"}));
    CMonitorRun run(line.sim);
    run.wnd.periodMs = 0;
    run.At(1, [&] { run.FaultOn("fault silence", "fault silence on"); });
    run.Run(6);
    const auto& ticks = run.wnd.ticks;
    ASSERT_EQ(ticks.size(), 6u);
    for (std::size_t i = 2; i < ticks.size(); ++i) {
        const qint64 gap = ticks[i].startMs - ticks[i - 1].startMs;
        EXPECT_LT(gap, 1000 + EXCHANGE_BOUND_MS) << "tick " << i;
        EXPECT_EQ(ticks[i].temperature, MONITOR_TEMP_READ_FAILED);
    }
    ModuleClose();
}

// The states output `channel` went through, from the start's off, as the simulator logs them.
std::vector<int> SimSwitches(const QStringList& lines, int channel) {
    std::vector<int> states;
    const QString prefix = QStringLiteral("out %1 ").arg(channel);
    for (const QString& line : lines)
        if (line.startsWith(prefix))
            states.push_back(line.mid(prefix.size()).toInt());
    return states;
}

// The alarm states the event log told, in order, from the start's off; `alarm` is
// "temperature alarm " or "disk alarm ".
std::vector<int> ToldSwitches(const std::vector<std::string>& lines, const std::string& alarm) {
    std::vector<int> states;
    for (const std::string& line : lines) {
        if (line.find(">" + alarm + "on: ") != std::string::npos)
            states.push_back(1);
        else if (line.find(">" + alarm + "off: ") != std::string::npos)
            states.push_back(0);
    }
    return states;
}

bool IsSubsequence(const std::vector<int>& part, const std::vector<int>& whole) {
    auto at = whole.begin();
    for (int state : part) {
        at = std::find(at, whole.end(), state);
        if (at == whole.end())
            return false;
        ++at;
    }
    return true;
}

// How many of `lines` hold both `first` and, after it, `then`.
int CountContaining(const std::vector<std::string>& lines, const std::string& first,
                    const std::string& then) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        const std::size_t at = l.find(first);
        return at != std::string::npos && l.find(then, at) != std::string::npos;
    }));
}

// The event log beside a run: every switch the module made (as the simulator logs it) was
// told, in order, and every output's unconfirmed episode was closed once the line was healthy.
void ExpectEveryOutputChangeTold(const std::vector<std::string>& logged, SimProcess& sim) {
    std::string all;
    for (const std::string& l : logged)
        all += "  " + l + "\n";
    const QStringList simLines = sim.Lines();
    const struct {
        int output;
        const char* alarm;
    } outputs[] = {{0, "temperature alarm "}, {1, "disk alarm "}};
    for (const auto& o : outputs) {
        SCOPED_TRACE("output " + std::to_string(o.output));
        EXPECT_TRUE(IsSubsequence(SimSwitches(simLines, o.output), ToldSwitches(logged, o.alarm)))
            << all << sim.Tail(200).toStdString();
        const std::string name = ">output " + std::to_string(o.output) + " ";
        EXPECT_EQ(CountContaining(logged, name, ": not confirmed by the module"),
                  CountContaining(logged, name, ": confirmed"))
            << all;
    }
}

// An output command can fail in two ways that leave the module's output other than the
// monitor believes: the module refuses it ("?" reply) while the exchange itself succeeds, or
// the module carries it out and the reply is lost on the way back. In both cases the output
// must be put right once the line is healthy, even when the alarm's state is back where it was,
// and the event log must have told the switch the module made.
struct LostOutputCase {
    const char* name;
    const char* control;
    const char* logged;
    int tempBefore; // the temperature before the fault
    int tempAfter;  // from the fault on
};

const LostOutputCase g_lostOutputCases[] = {
    // The alarm command is refused: unless it is sent again, the alarm is lost.
    {"refused", "fault error", "fault error on", 25, 45},
    // The failed read (9999) switches the alarm on and the reading back off again; the
    // command was carried out but its reply lost: the output is stuck on.
    {"reply_garbled", "fault nulff", "fault nulff on", 39, 39},
    {"reply_too_long", "fault overlong", "fault overlong on", 39, 39},
};

void PrintTo(const LostOutputCase& c, std::ostream* os) {
    *os << c.name;
}

class LostOutputCommand : public ::testing::TestWithParam<LostOutputCase> {};

TEST_P(LostOutputCommand, IsPutRightOnceTheLineIsHealthy) {
    const LostOutputCase& c = GetParam();
    CSimOnLink line;
    ASSERT_TRUE(line.Start({"--temp", QString::number(c.tempBefore)}));
    CMonitorRun run(line.sim);
    std::vector<std::string> logged;
    CEventLog eventLog([&logged](const std::string& l) { logged.push_back(l); }, false);
    run.mon.AddListener(eventLog);
    run.simTemp = c.tempBefore;
    run.SetTemp(c.tempBefore);
    run.At(1, [&] {
        run.FaultOn(c.control, c.logged);
        run.SetTemp(c.tempAfter);
    });
    run.At(2, [&] { run.FaultOff(); });
    run.Run(5);
    EXPECT_EQ(run.checkedTicks, 3); // ticks 1, 4 and 5
    ModuleClose();
    ExpectEveryOutputChangeTold(logged, line.sim);
}

INSTANTIATE_TEST_SUITE_P(Line, LostOutputCommand, ::testing::ValuesIn(g_lostOutputCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Random sequences of faults and condition changes; the property is checked after each, and
// the event log's account of the outputs at the end.
// NORVAK_FAULT_SEED=<n> replays one sequence.
class RandomFaults : public ::testing::TestWithParam<unsigned> {};

TEST_P(RandomFaults, NoOrderOfFaultsLosesAnAlarm) {
    unsigned seed = GetParam();
    if (const char* forced = std::getenv("NORVAK_FAULT_SEED"))
        seed = static_cast<unsigned>(std::strtoul(forced, nullptr, 10));
    CSimOnLink line;
    ASSERT_TRUE(line.Start({"--temp", "25"}));
    CMonitorRun run(line.sim);
    std::vector<std::string> logged;
    CEventLog eventLog([&logged](const std::string& l) { logged.push_back(l); }, false);
    run.mon.AddListener(eventLog);
    run.trace = "seed " + std::to_string(seed) + " (NORVAK_FAULT_SEED=" + std::to_string(seed) +
                " replays it): ";
    SCOPED_TRACE(run.trace);

    std::mt19937 rng(seed);
    const int temps[] = {0, 25, 39, 40, 41};
    const std::uint64_t disks[] = {10, 20, 21, 50};
    constexpr int STEPS = 5;
    // Each step: conditions change and a fault goes on, lasts one or two ticks, goes off, and
    // the property is checked at the second healthy tick.
    int tick = 1;
    std::string plan;
    for (int step = 0; step < STEPS; ++step) {
        const RunFault& fault = g_runFaults[rng() % std::size(g_runFaults)];
        const bool hangUp = rng() % 5 == 0;
        const int temp = temps[rng() % std::size(temps)];
        const std::uint64_t disk = disks[rng() % std::size(disks)];
        const bool diskFails = rng() % 6 == 0;
        const int length = 1 + static_cast<int>(rng() % 2);
        plan += std::string(hangUp ? "hangup" : fault.name) + "/" + std::to_string(temp) + "/" +
                std::to_string(disk) + (diskFails ? "!" : "") + " ";
        run.At(tick, [&run, &fault, hangUp, temp, disk, diskFails] {
            if (hangUp)
                run.HangUp();
            else
                run.FaultOn(fault.control, fault.logged);
            run.wrongReadingPossible = fault.wrongReadingPossible && !hangUp;
            run.SetTemp(temp);
            run.SetDisk(disk, !diskFails);
        });
        run.At(tick + length, [&run, hangUp] {
            if (hangUp)
                run.Reappear();
            else
                run.FaultOff();
        });
        tick += length + 2;
    }
    run.trace += plan + ": ";
    run.Run(tick);
    EXPECT_GE(run.checkedTicks, STEPS);
    ModuleClose();
    ExpectEveryOutputChangeTold(logged, line.sim);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomFaults, ::testing::Values(1u, 2u, 3u));

} // namespace
