// Synthetic readings for the trend window's benchmarks: one a second, a slow wave through the
// maximum of 40 with a failed read now and then, and the alarms decided from them.
#pragma once

#include "app/trendseries.h"

#include <cstddef>
#include <cstdint>
#include <functional>

// Any UTC time to end the readings at.
constexpr std::int64_t BENCH_TREND_END_MS = 1798970400000;

// Reading number `second` of module `module` (0 is the oldest), at `timeMs`.
TrendReading BenchTrendReading(std::size_t module, std::int64_t second, std::int64_t timeMs);

// Calls `add` with `seconds` readings of module `module`, one a second, the last at `endMs`.
void BenchTrendFeed(std::size_t module, std::int64_t seconds, std::int64_t endMs,
                    const std::function<void(const TrendReading&)>& add);
