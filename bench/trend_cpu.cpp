// CPU share of the trend window open with 40 modules, each with an hour behind it and fed a
// reading and a table row once a second, spread over the second as a line's run reads them.
// On Qt's offscreen platform; the window's own painting included.
//
//   norvak-bench-trend-cpu [--seconds N] [--hidden]
// Prints one line: seconds, CPU seconds (getrusage, user + system) and the share of a core.
#include "app/trendwindow.h"
#include "bench/trendfeed.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t MODULES = 40;
constexpr std::int64_t HOUR_S = 3600;
constexpr int WARM_UP_MS = 2000;

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto s = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return s(u.ru_utime) + s(u.ru_stime);
}

} // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    bool hidden = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--hidden") == 0)
            hidden = true;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CTrendWindow w;
    std::vector<TrendModuleInfo> modules;
    for (std::size_t m = 0; m < MODULES; ++m)
        modules.push_back({static_cast<std::uint32_t>(m + 1), ""});
    w.SetModules(modules);
    for (std::size_t m = 0; m < MODULES; ++m)
        BenchTrendFeed(m, HOUR_S, BENCH_TREND_END_MS,
                       [&](const TrendReading& r) { w.AddReading(m, r); });
    w.resize(824, 720);
    if (!hidden)
        w.show();

    // One module every 25 ms: each of the 40 once a second, its time a second on each round.
    std::size_t next = 0;
    std::int64_t second = HOUR_S;
    QTimer feed;
    QObject::connect(&feed, &QTimer::timeout, [&] {
        const std::int64_t timeMs = BENCH_TREND_END_MS + (second - HOUR_S + 1) * 1000;
        const TrendReading r = BenchTrendReading(next, second, timeMs);
        w.AddReading(next, r);
        w.SetModuleRow(next, {r.temperature, r.freePct, r.tempAlarm, MonitorAckState::Normal,
                              r.diskAlarm, MonitorAckState::Normal, true});
        if (++next == MODULES) {
            next = 0;
            ++second;
        }
    });
    feed.start(1000 / static_cast<int>(MODULES));

    double cpu0 = 0;
    QElapsedTimer wall;
    QTimer::singleShot(WARM_UP_MS, [&] {
        cpu0 = CpuSeconds();
        wall.start();
        QTimer::singleShot(seconds * 1000, [&] {
            const double cpu = CpuSeconds() - cpu0;
            const double s = static_cast<double>(wall.elapsed()) / 1000.0;
            std::printf("trend-cpu window=%s seconds=%.1f cpu_s=%.3f share_pct=%.3f\n",
                        hidden ? "hidden" : "shown", s, cpu, cpu / s * 100.0);
            QCoreApplication::quit();
        });
    });
    return app.exec();
}
