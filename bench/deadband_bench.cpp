// How often output 0 switches with and without the alarm rules: the monitor's own ticks over a
// fake module and a fake clock (one reading a tick, no real time), maximum 40 C.
//
//   norvak-bench-deadband [--seconds N] [rule options, e.g. --temp-deadband 2 --on-delay 3]
//
// Prints one row per set of rules (the options given, if any, make an extra row) and one column
// per temperature profile: the output's switches, and the reading at which it first went on.

#include "app/monitor.h"
#include "bench/fakemodule.h"
#include "module/module.h"
#include "runtime/options.h"

#include <QStringList>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <vector>

namespace {

// A read that fails (the module silent): the profile's value for it.
constexpr int READ_FAILS = 1000000;

// The temperature at second `t`.
using Profile = std::function<int(int t)>;

// norvak-sim's --profile wave:39:41:10, read once a second.
int Wave(int t) {
    return static_cast<int>(std::lround(40 - std::cos(2 * std::numbers::pi * t / 10)));
}

struct ProfileColumn {
    const char* name;
    Profile temperature;
};

const ProfileColumn PROFILES[] = {
    {"wave 39-41 C", Wave},
    {"wave, a read fails every 20 s", [](int t) { return t % 20 == 0 ? READ_FAILS : Wave(t); }},
    {"25 C, one read fails", [](int t) { return t == 30 ? READ_FAILS : 25; }},
};

struct RulesRow {
    std::string name;
    MonitorAlarmRules rules;
};

// Runs `seconds` readings of `profile` under `rules`; the switches and the first on.
void Run(const MonitorAlarmRules& rules, const Profile& profile, int seconds, int& switches,
         int& firstOn) {
    CBenchModule module;
    BenchInstallModule(&module);
    CBenchWindow wnd;
    CMonitor mon(wnd, wnd);
    mon.InitRecord();
    mon.m_rules = rules;
    ModuleOpen(1, 9600, 1);
    g_bMonitoring = 1;
    for (module.reading = 1; module.reading <= seconds; ++module.reading) {
        const int temperature = profile(module.reading - 1);
        module.SetTemperature(temperature, temperature == READ_FAILS);
        mon.OnTimer(MONITOR_TIMER_ID);
    }
    g_bMonitoring = 0;
    ModuleClose();
    BenchInstallModule(nullptr);
    switches = module.output0Switches;
    firstOn = module.firstOnReading;
}

} // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    QStringList ruleArgs = {QStringLiteral("norvak-bench-deadband")};
    std::string extraName;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atoi(argv[++i]);
            continue;
        }
        ruleArgs << QString::fromLocal8Bit(argv[i]);
        extraName += std::string(extraName.empty() ? "" : " ") + argv[i];
    }
    if (seconds <= 0) {
        std::fprintf(stderr, "norvak-bench-deadband: --seconds needs a number above 0\n");
        return 2;
    }
    // The service's command line, so the rules read exactly as the programs read them.
    MonitorOptions options;
    const MonitorParseOutcome outcome =
        MonitorParseOptions(ruleArgs, MonitorProgram::Service, "bench", options);
    if (outcome.exitStatus >= 0) {
        std::fputs(outcome.text.c_str(), outcome.exitStatus == 0 ? stdout : stderr);
        return outcome.exitStatus;
    }

    std::vector<RulesRow> rows = {
        {"(none)", {}},
        {"--temp-deadband 2", {.tempDeadband = 2}},
        {"--on-delay 3", {.onDelay = 3}},
        {"--temp-deadband 2 --on-delay 3", {.tempDeadband = 2, .onDelay = 3}},
    };
    if (!extraName.empty())
        rows.push_back({extraName, options.alarmRules});

    std::printf("output 0 switches in %d s (first on at reading), maximum 40 C, fake clock\n",
                seconds);
    std::printf("%-32s", "rules");
    for (const ProfileColumn& p : PROFILES)
        std::printf(" | %-29s", p.name);
    std::printf("\n");
    for (const RulesRow& row : rows) {
        std::printf("%-32s", row.name.c_str());
        for (const ProfileColumn& p : PROFILES) {
            int switches = 0;
            int firstOn = 0;
            Run(row.rules, p.temperature, seconds, switches, firstOn);
            char cell[40];
            if (firstOn != 0)
                std::snprintf(cell, sizeof cell, "%d (on at %d)", switches, firstOn);
            else
                std::snprintf(cell, sizeof cell, "%d", switches);
            std::printf(" | %-29s", cell);
        }
        std::printf("\n");
    }
    return 0;
}
