// CPU cost of one complete tick of the monitor with an exchange that answers at once:
// the monitor's own work (load, read, compare, show, free-space query) without any waiting.
//
//   norvak-bench-tick [benchmark flags]

#include "app/monitor.h"
#include "bench/fakemodule.h"
#include "module/module.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

// Runs ticks of a monitor in a run; `toggle` makes every tick change the temperature alarm.
void RunTicks(benchmark::State& state, bool realDisk, bool toggle) {
    CBenchModule module;
    BenchInstallModule(&module);
    CBenchWindow wnd(realDisk);
    CMonitor mon(wnd, wnd);
    mon.InitRecord();
    ModuleOpen(1, 9600, 1);
    g_bMonitoring = 1;
    std::int32_t temperature = 25;
    for (auto _ : state) {
        if (toggle) {
            temperature = temperature == 25 ? 45 : 25;
            module.SetTemperature(temperature);
        }
        mon.OnTimer(MONITOR_TIMER_ID);
    }
    benchmark::DoNotOptimize(mon.m_rec.m_nTemperature);
    g_bMonitoring = 0;
    ModuleClose();
    BenchInstallModule(nullptr);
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
