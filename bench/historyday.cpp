// A day of history rows for the benchmarks.
#include "bench/historyday.h"

#include "runtime/history.h"

#include <fstream>

namespace {

constexpr std::int64_t DAY_SECONDS = 24 * 3600;

} // namespace

bool BenchWriteHistoryDay(const std::string& path, std::int64_t endMs, std::uint32_t modules) {
    const std::int64_t startMs = endMs - DAY_SECONDS * 1000;
    std::ofstream out(path, std::ios::binary);
    out << HISTORY_HEADER;
    std::string block;
    for (std::int64_t s = 0; s < DAY_SECONDS; ++s) {
        for (std::uint32_t a = 1; a <= modules; ++a) {
            HistoryRow row;
            row.timeMs = startMs + s * 1000 + a * 5;
            row.address = a;
            row.name = "Kiln " + std::to_string(a);
            row.temperature = static_cast<std::int32_t>(20 + (s + a) % 30);
            row.freePct = 40;
            row.tempAlarm = 0;
            row.diskAlarm = 0;
            block += HistoryFormatRow(row);
        }
        if (block.size() > (1u << 20)) {
            out << block;
            block.clear();
        }
    }
    out << block;
    return static_cast<bool>(out);
}
