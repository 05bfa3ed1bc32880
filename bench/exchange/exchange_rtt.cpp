// Round trip of reads of channel 0 through the module link and the serial library on COM 1,
// with nothing else in the way: the same program is built for Linux and for Windows, so the
// Windows serial backend under Wine can be set beside the Linux one against the same
// simulator.
//
//   norvak-bench-exchange [READS]     (default 2000; COM 1 as the monitor finds it)
//
// Prints the median, 99th percentile, mean and maximum in microseconds, and the failures.
#include "module/module.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#ifdef NORVAK_BENCH_QT_APP
#include <QCoreApplication>
#endif

namespace {

constexpr int WARMUP_READS = 50;
constexpr int DEFAULT_READS = 2000;
constexpr int BAUD = 9600;

double Percentile(const std::vector<double>& sorted, double share) {
    const auto index = static_cast<std::size_t>(share * static_cast<double>(sorted.size() - 1));
    return sorted[index];
}

} // namespace

int main(int argc, char** argv) {
#ifdef NORVAK_BENCH_QT_APP
    // Qt Serial Port, the Linux backend, wants an application object.
    QCoreApplication app(argc, argv);
#endif
    const int reads = argc > 1 ? std::atoi(argv[1]) : DEFAULT_READS;
    if (reads <= 0) {
        std::fprintf(stderr, "usage: %s [READS]\n", argv[0]);
        return 2;
    }
    const ModuleStatus opened = ModuleOpen(1, BAUD, 1);
    if (opened != MODULE_OK) {
        std::fprintf(stderr, "cannot open COM 1: code %u\n", static_cast<unsigned>(opened));
        return 1;
    }
    std::int32_t value = 0;
    for (int i = 0; i < WARMUP_READS; ++i)
        ModuleReadValue(0, value);

    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(reads));
    int failures = 0;
    for (int i = 0; i < reads; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const ModuleStatus status = ModuleReadValue(0, value);
        const auto end = std::chrono::steady_clock::now();
        if (status != MODULE_OK) {
            ++failures;
            continue;
        }
        us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    ModuleClose();
    if (us.empty()) {
        std::fprintf(stderr, "every read failed\n");
        return 1;
    }
    std::sort(us.begin(), us.end());
    double sum = 0;
    for (double v : us)
        sum += v;
    std::printf("reads %d failed %d median_us %.1f p99_us %.1f mean_us %.1f max_us %.1f\n", reads,
                failures, Percentile(us, 0.5), Percentile(us, 0.99),
                sum / static_cast<double>(us.size()), us.back());
    return failures == 0 ? 0 : 1;
}
