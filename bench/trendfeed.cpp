// Synthetic readings for the trend benchmarks.
#include "bench/trendfeed.h"

#include <cmath>
#include <numbers>

namespace {
constexpr std::int64_t FAIL_EVERY = 997;
constexpr double PERIOD_S = 1800;
} // namespace

TrendReading BenchTrendReading(std::size_t module, std::int64_t second, std::int64_t timeMs) {
    TrendReading r;
    r.timeMs = timeMs;
    const double phase = 2 * std::numbers::pi *
                         static_cast<double>(second + static_cast<std::int64_t>(module) * 97) /
                         PERIOD_S;
    if ((second + static_cast<std::int64_t>(module)) % FAIL_EVERY != 0)
        r.temperature = static_cast<std::int32_t>(std::lround(34 + 8 * std::sin(phase)));
    r.freePct = static_cast<std::uint32_t>(25 + (second / 600) % 5);
    r.tempAlarm = !r.temperature || *r.temperature >= 40;
    r.diskAlarm = *r.freePct <= 20;
    return r;
}

void BenchTrendFeed(std::size_t module, std::int64_t seconds, std::int64_t endMs,
                    const std::function<void(const TrendReading&)>& add) {
    for (std::int64_t s = 0; s < seconds; ++s)
        add(BenchTrendReading(module, s, endMs - (seconds - 1 - s) * 1000));
}
