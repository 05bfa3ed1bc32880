// The history file's costs: what the trend window waits for when it opens (the last hour of a
// 24 h file of 40 modules, about 200 MB, with the rotated file of the day before reached into
// when the hour began before local midnight), and what one row costs the writer's thread.
//
//   norvak-bench-history [--dir DIR] [benchmark flags]
//
// The day's file is made in a temporary folder under DIR (default: the system's) first.

#include "bench/diroption.h"
#include "bench/historyday.h"
#include "runtime/history.h"
#include "runtime/history_file.h"
#include "runtime/history_read.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

constexpr std::int64_t HOUR_MS = 3600 * 1000;
constexpr std::uint32_t MODULES = 40;

std::string g_dir = QDir::tempPath().toStdString();
std::string g_path;
std::int64_t g_endMs = 0;

// A day of rows, one a second for each module, ending now.
bool MakeDay(const std::string& path) {
    using namespace std::chrono;
    g_endMs = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return BenchWriteHistoryDay(path, g_endMs, MODULES);
}

// What the window does when it opens: the rows of the last hour.
void BM_ReadLastHour(benchmark::State& state) {
    std::size_t rows = 0;
    for (auto _ : state) {
        const HistoryReadResult result = HistoryReadSince(g_path, g_endMs - HOUR_MS, g_endMs);
        rows = result.rows.size();
        benchmark::DoNotOptimize(result.rows.data());
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ReadLastHour)->Unit(benchmark::kMillisecond);

// One row appended on the writer's thread: open, one write, close.
void BM_AppendRow(benchmark::State& state) {
    const std::string path = g_dir + "/norvak-bench-append.csv";
    std::remove(path.c_str());
    CHistoryFile file(path, 0);
    HistoryRow row;
    row.timeMs = g_endMs;
    row.address = 1;
    row.temperature = 25;
    const std::string text = HistoryFormatRow(row);
    std::string error;
    for (auto _ : state) {
        if (!file.Append(text, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_AppendRow)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    g_dir = BenchTakeDirOption(argc, argv, g_dir);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir(QString::fromStdString(g_dir + "/norvak-bench-history-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a folder in %s\n", g_dir.c_str());
        return 1;
    }
    g_path = dir.path().toStdString() + "/history.csv";
    if (!MakeDay(g_path)) {
        std::fprintf(stderr, "cannot write %s\n", g_path.c_str());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
