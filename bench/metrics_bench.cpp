// Cost of the metrics file per tick: rendering the text, replacing the file atomically with
// and without a flush to the disk, in the directory given (default: the current one), and
// what the monitor's thread pays when the writer's thread does the writing.
//
//   norvak-bench-metrics [--dir DIR] [benchmark flags]

#include "bench/diroption.h"
#include "common/metricssample.h"
#include "runtime/filewriter.h"
#include "runtime/metrics.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

std::string g_dir = ".";

// A run after a good tick, with counts of a long run.
MonitorMetrics Sample() {
    MonitorMetrics m = MetricsSampleAfterTick();
    m.device = "/dev/ttyUSB0";
    m.exchanges = {{0, 123456}, {6, 12}, {106, 1}};
    return m;
}

void BM_Render(benchmark::State& state) {
    const MonitorMetrics m = Sample();
    for (auto _ : state)
        benchmark::DoNotOptimize(MetricsRender(m));
}
BENCHMARK(BM_Render);

// What the writer does each tick: render, write beside the file, rename.
void BM_WriteAtomic(benchmark::State& state) {
    const std::string path = g_dir + "/norvak-bench.prom";
    const MonitorMetrics m = Sample();
    std::string error;
    for (auto _ : state) {
        if (!MetricsWriteFile(path, MetricsRender(m), error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    ::unlink(path.c_str());
}
BENCHMARK(BM_WriteAtomic)->Unit(benchmark::kMicrosecond);

// What a tick costs the monitor's thread: render and hand over; the file is written by the
// writer's thread, each tick's text replacing one not yet begun.
void BM_RenderAndPost(benchmark::State& state) {
    const std::string path = g_dir + "/norvak-bench.prom";
    const MonitorMetrics m = Sample();
    {
        CFileWriterThread writer([path](const std::string& text, std::string& error) {
            return MetricsWriteFile(path, text, error);
        });
        for (auto _ : state)
            writer.Post(MetricsRender(m));
        writer.Finish(FILE_WRITER_EXIT_WAIT_MS);
    }
    ::unlink(path.c_str());
}
BENCHMARK(BM_RenderAndPost)->Unit(benchmark::kMicrosecond);

// The same with the data flushed before the rename, as a writer that wants the file to
// survive a power cut would do.
void BM_WriteAtomicFsync(benchmark::State& state) {
    const std::string path = g_dir + "/norvak-bench.prom";
    const std::string tmp = path + ".fsync.tmp";
    const std::string text = MetricsRender(Sample());
    for (auto _ : state) {
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
            ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
            state.SkipWithError(std::strerror(errno));
            break;
        }
    }
    ::unlink(path.c_str());
}
BENCHMARK(BM_WriteAtomicFsync)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    g_dir = BenchTakeDirOption(argc, argv, g_dir);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
