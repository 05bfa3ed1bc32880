// CPU cost of one complete tick of the monitor with an exchange that answers at once:
// the monitor's own work (load, read, compare, show, free-space query) without any waiting.
//
//   norvak-bench-tick [benchmark flags]

#include "module/module.h"
#include "monitor/memorywindow.h"
#include "monitor/monitor.h"
#include "runtime/disk.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

// The temperature the fake module reports; a benchmark may change it between ticks.
std::int32_t g_nFakeTemperature = 25;

std::uint16_t FakeOpen(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    return 0;
}
std::uint16_t FakeClose(std::uint8_t) {
    return 0;
}
std::uint16_t FakeExchange(std::uint8_t, const char* command, char* reply, std::int32_t,
                           std::int32_t, std::uint16_t*) {
    if (command[0] == '~')
        std::snprintf(reply, MODULE_REPLY_SIZE, "!%X", static_cast<unsigned>(g_nFakeTemperature));
    else
        std::strcpy(reply, ">");
    return 0;
}
const ModuleUartEntries FAKE_ENTRIES = {FakeOpen, FakeClose, FakeExchange};

// A window that keeps its controls' texts and does nothing else; the disk query is either a
// fixed answer or the real one.
class CFakeWindow : public CMemoryWindow, public CMonitorDiskQuery {
public:
    explicit CFakeWindow(bool realDisk) : m_bRealDisk(realDisk) {}

    void ShowMessage(const std::string&) override {}
    void SetTimer(unsigned, unsigned) override {}
    void KillTimer(unsigned) override {}
    void Sleep(unsigned) override {}
    void DispatchWaitingEvents() override {}
    bool QueryFreeSpace(std::uint64_t& freeToCaller, std::uint64_t& total) override {
        if (m_bRealDisk)
            return MonitorQuerySystemDriveFree(freeToCaller, total);
        freeToCaller = 50ULL << 30;
        total = 200ULL << 30;
        return true;
    }

private:
    bool m_bRealDisk;
};

// Runs ticks of a monitor in a run; `toggle` makes every tick change the temperature alarm.
void RunTicks(benchmark::State& state, bool realDisk, bool toggle) {
    ModuleSetUartEntries(&FAKE_ENTRIES);
    CFakeWindow wnd(realDisk);
    CMonitor mon(wnd, wnd);
    mon.InitRecord();
    ModuleOpen(1, 9600, 1);
    g_bMonitoring = 1;
    g_nFakeTemperature = 25;
    for (auto _ : state) {
        if (toggle)
            g_nFakeTemperature = g_nFakeTemperature == 25 ? 45 : 25;
        mon.OnTimer(MONITOR_TIMER_ID);
    }
    benchmark::DoNotOptimize(mon.m_rec.m_nTemperature);
    g_bMonitoring = 0;
    ModuleClose();
    ModuleSetUartEntries(nullptr);
}

void BM_TickSteady(benchmark::State& state) {
    RunTicks(state, false, false);
}
void BM_TickAlarmChange(benchmark::State& state) {
    RunTicks(state, false, true);
}
void BM_TickRealDiskQuery(benchmark::State& state) {
    RunTicks(state, true, false);
}

} // namespace

BENCHMARK(BM_TickSteady);
BENCHMARK(BM_TickAlarmChange);
BENCHMARK(BM_TickRealDiskQuery);

BENCHMARK_MAIN();
