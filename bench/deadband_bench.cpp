// How often output 0 switches with and without the alarm rules: the monitor's own ticks over a
// fake module and a fake clock (one reading a tick, no real time), maximum 40 C.
//
//   norvak-bench-deadband [--seconds N] [rule options, e.g. --temp-deadband 2 --on-delay 3]
//
// Prints one row per set of rules (the options given, if any, make an extra row) and one column
// per temperature profile: the output's switches, and the reading at which it first went on.

#include "module/module.h"
#include "monitor/memorywindow.h"
#include "monitor/monitor.h"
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
constexpr std::uint16_t TIMEOUT = 6;

int g_nTemperature = 25;
int g_nOutputSwitches = 0;
int g_nFirstOn = 0;
int g_nReading = 0;
int g_nOutput0 = 0;

std::uint16_t FakeOpen(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    return 0;
}
std::uint16_t FakeClose(std::uint8_t) {
    return 0;
}
std::uint16_t FakeExchange(std::uint8_t, const char* command, char* reply, std::int32_t,
                           std::int32_t, std::uint16_t*) {
    if (command[0] == '~') {
        if (g_nTemperature == READ_FAILS)
            return TIMEOUT;
        std::snprintf(reply, MODULE_REPLY_SIZE, "!%X", static_cast<unsigned>(g_nTemperature));
        return 0;
    }
    // "#AA1cDD": output c to DD; the clear "#AA0000" switches nothing that was on here.
    if (std::strlen(command) == 7 && command[3] == '1' && command[4] == '0') {
        const int state = command[6] - '0';
        if (state != g_nOutput0) {
            ++g_nOutputSwitches;
            if (state == 1 && g_nFirstOn == 0)
                g_nFirstOn = g_nReading;
        }
        g_nOutput0 = state;
    }
    std::strcpy(reply, ">");
    return 0;
}
const ModuleUartEntries FAKE_ENTRIES = {FakeOpen, FakeClose, FakeExchange};

// Keeps the controls' texts and does nothing else; the disk is half free.
class CFakeWindow : public CMemoryWindow, public CMonitorDiskQuery {
public:
    void ShowMessage(const std::string&) override {}
    void SetTimer(unsigned, unsigned) override {}
    void KillTimer(unsigned) override {}
    void Sleep(unsigned) override {}
    void DispatchWaitingEvents() override {}
    bool QueryFreeSpace(std::uint64_t& freeToCaller, std::uint64_t& total) override {
        freeToCaller = 50;
        total = 100;
        return true;
    }
};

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
    CFakeWindow wnd;
    CMonitor mon(wnd, wnd);
    mon.InitRecord();
    mon.m_rules = rules;
    ModuleOpen(1, 9600, 1);
    g_nOutputSwitches = 0;
    g_nFirstOn = 0;
    g_nOutput0 = 0;
    g_bMonitoring = 1;
    for (g_nReading = 1; g_nReading <= seconds; ++g_nReading) {
        g_nTemperature = profile(g_nReading - 1);
        mon.OnTimer(MONITOR_TIMER_ID);
    }
    g_bMonitoring = 0;
    ModuleClose();
    switches = g_nOutputSwitches;
    firstOn = g_nFirstOn;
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

    ModuleSetUartEntries(&FAKE_ENTRIES);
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
    ModuleSetUartEntries(nullptr);
    return 0;
}
