// The trend window's costs: the decimation of a day, a repaint of the plot of a day at 800 x 300
// pixels, a repaint of the window with 40 modules of an hour each (its table and the chosen
// module's plot), and the bytes a day of 40 modules holds. On Qt's offscreen platform.
//
//   norvak-bench-trend [benchmark flags]
#include "app/trendwindow.h"
#include "bench/trendfeed.h"

#include <QApplication>
#include <QImage>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>
#include <vector>

namespace {

constexpr std::int64_t DAY_S = 24 * 3600;
constexpr std::int64_t HOUR_S = 3600;
constexpr int PLOT_W = 800;
constexpr int PLOT_H = 300;
constexpr std::size_t MODULES = 40;

CTrendSeries DaySeries() {
    CTrendSeries series;
    BenchTrendFeed(0, DAY_S, BENCH_TREND_END_MS, [&](const TrendReading& r) { series.Add(r); });
    return series;
}

void BM_TrendDecimateDay800(benchmark::State& state) {
    const CTrendSeries series = DaySeries();
    for (auto _ : state) {
        TrendView view =
            TrendDecimate(series, BENCH_TREND_END_MS - DAY_S * 1000, BENCH_TREND_END_MS, PLOT_W);
        benchmark::DoNotOptimize(view.columns.data());
    }
}

void BM_TrendPaintDay(benchmark::State& state) {
    const CTrendSeries series = DaySeries();
    CTrendPlot plot;
    plot.resize(PLOT_W, PLOT_H);
    plot.SetSeries(&series, TrendLimits{40, 2, 20, 2});
    plot.SetSpan(DAY_S * 1000, BENCH_TREND_END_MS);
    QImage image(PLOT_W, PLOT_H, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        plot.render(&image);
    state.counters["width"] = plot.width();
    state.counters["height"] = plot.height();
}

void BM_TrendPaintWindow40Hours(benchmark::State& state) {
    CTrendWindow w;
    std::vector<TrendModuleInfo> modules;
    for (std::size_t m = 0; m < MODULES; ++m)
        modules.push_back({static_cast<std::uint32_t>(m + 1), ""});
    w.SetModules(modules);
    for (std::size_t m = 0; m < MODULES; ++m) {
        BenchTrendFeed(m, HOUR_S, BENCH_TREND_END_MS,
                       [&](const TrendReading& r) { w.AddReading(m, r); });
        const TrendReading last = *w.Series(m).Latest();
        w.SetModuleRow(m, {last.temperature, last.freePct, last.tempAlarm, MonitorAckState::Normal,
                           last.diskAlarm, MonitorAckState::Normal, true});
    }
    // Sized so that the plot gets 800 x 300, with the table below it.
    w.resize(PLOT_W + 24, 2 * PLOT_H + 120);
    w.show();
    QCoreApplication::processEvents();
    for (int i = 0; i < 8 && w.Plot()->size() != QSize(PLOT_W, PLOT_H); ++i) {
        w.resize(w.size() + QSize(PLOT_W, PLOT_H) - w.Plot()->size());
        QCoreApplication::processEvents();
    }
    w.SetCurrentModule(7);
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        w.render(&image);
    state.counters["window_w"] = w.width();
    state.counters["window_h"] = w.height();
    state.counters["plot_w"] = w.Plot()->width();
    state.counters["plot_h"] = w.Plot()->height();
}

std::size_t HeapInUse() {
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

void BM_TrendMemory40Days(benchmark::State& state) {
    for (auto _ : state) {
        const std::size_t before = HeapInUse();
        auto series = std::make_unique<std::vector<CTrendSeries>>(MODULES);
        for (std::size_t m = 0; m < MODULES; ++m)
            BenchTrendFeed(m, DAY_S, BENCH_TREND_END_MS,
                           [&](const TrendReading& r) { (*series)[m].Add(r); });
        const std::size_t held = HeapInUse() - before;
        state.counters["bytes"] = static_cast<double>(held);
        state.counters["readings"] = static_cast<double>(MODULES * DAY_S);
        state.counters["bytes_per_reading"] =
            static_cast<double>(held) / static_cast<double>(MODULES * DAY_S);
    }
}

} // namespace

BENCHMARK(BM_TrendDecimateDay800)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrendPaintDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrendPaintWindow40Hours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrendMemory40Days)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
