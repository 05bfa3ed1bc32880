// Round trip of one read of channel 0: through the module link and the serial library, and
// the floor, the same bytes with plain write/poll/read on the same pseudo-terminal.
//
//   norvak-bench-roundtrip [--link=PATH] [--reads=N] [--rounds=R] [--samples=DIR]
//                          [benchmark flags]
//
// --link names the device of a running norvak-sim; without it an in-process peer answers.
// The N reads of each kind are done in R alternating rounds (floor, module, floor, ...), so
// a change in the machine's load during the run falls on both alike.
// --samples writes each exchange's time in microseconds to DIR/module.txt and DIR/floor.txt.

#include "bench/echo_peer.h"
#include "bench/samples.h"
#include "module/module.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char READ_COMMAND[] = "~0175\r";
constexpr int WARMUP_READS = 50;
constexpr int TIMEOUT_MS = 300;

std::string g_strLink;
std::string g_strSamplesDir;
int g_nReads = 2000;
int g_nRounds = 4;
// Every round's samples, by kind, for the files and the overall percentiles.
std::vector<double> g_moduleSamples;
std::vector<double> g_floorSamples;

using Clock = std::chrono::steady_clock;

double MicrosSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

void Report(benchmark::State& state, const std::vector<double>& samples, std::vector<double>& all) {
    state.counters["p50_us"] = SamplePercentile(samples, 0.50);
    state.counters["p99_us"] = SamplePercentile(samples, 0.99);
    state.counters["max_us"] = SamplePercentile(samples, 1.0);
    all.insert(all.end(), samples.begin(), samples.end());
}

// One read with the module link, as a tick does it.
void BM_ModuleRead(benchmark::State& state) {
    ModuleStatus status = ModuleOpen(1, 9600, 1);
    if (status != MODULE_OK) {
        state.SkipWithError(ModuleStatusText(status));
        return;
    }
    std::int32_t value = 0;
    for (int i = 0; i < WARMUP_READS; ++i)
        ModuleReadValue(0, value);
    std::vector<double> samples;
    samples.reserve(static_cast<size_t>(g_nReads));
    for (auto _ : state) {
        auto t0 = Clock::now();
        status = ModuleReadValue(0, value);
        samples.push_back(MicrosSince(t0));
        if (status != MODULE_OK) {
            state.SkipWithError(ModuleStatusText(status));
            break;
        }
        benchmark::DoNotOptimize(value);
    }
    ModuleClose();
    Report(state, samples, g_moduleSamples);
}

// Writes the command and reads up to the carriage return; false on timeout or error.
bool RawExchange(int fd) {
    if (write(fd, READ_COMMAND, sizeof READ_COMMAND - 1) != sizeof READ_COMMAND - 1)
        return false;
    char buf[64];
    auto deadline = Clock::now() + std::chrono::milliseconds(TIMEOUT_MS);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() < 0)
            return false;
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left.count()) + 1) <= 0)
            return false;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            return false;
        if (std::memchr(buf, '\r', static_cast<size_t>(n)) != nullptr)
            return true;
    }
}

// The floor: the same bytes with nothing but the system calls a reply needs.
void BM_RawRead(benchmark::State& state) {
    int fd = open(g_strLink.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        state.SkipWithError("cannot open the device");
        return;
    }
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    cfsetspeed(&tio, B9600);
    tcsetattr(fd, TCSANOW, &tio);
    tcflush(fd, TCIOFLUSH);
    for (int i = 0; i < WARMUP_READS; ++i)
        RawExchange(fd);
    std::vector<double> samples;
    samples.reserve(static_cast<size_t>(g_nReads));
    for (auto _ : state) {
        auto t0 = Clock::now();
        bool ok = RawExchange(fd);
        samples.push_back(MicrosSince(t0));
        if (!ok) {
            state.SkipWithError("raw exchange failed");
            break;
        }
    }
    close(fd);
    Report(state, samples, g_floorSamples);
}

bool TakeFlag(const char* arg, const char* name, std::string& value) {
    size_t len = std::strlen(name);
    if (std::strncmp(arg, name, len) != 0 || arg[len] != '=')
        return false;
    value = arg + len + 1;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        std::string reads;
        if (i > 0 && (TakeFlag(argv[i], "--link", g_strLink) ||
                      TakeFlag(argv[i], "--samples", g_strSamplesDir)))
            continue;
        if (i > 0 && TakeFlag(argv[i], "--reads", reads)) {
            g_nReads = std::max(1, std::atoi(reads.c_str()));
            continue;
        }
        if (i > 0 && TakeFlag(argv[i], "--rounds", reads)) {
            g_nRounds = std::max(1, std::atoi(reads.c_str()));
            continue;
        }
        rest.push_back(argv[i]);
    }
    QTemporaryDir dir;
    std::unique_ptr<CEchoPeer> peer;
    if (g_strLink.empty()) {
        g_strLink = dir.filePath("com1").toStdString();
        peer = std::make_unique<CEchoPeer>(g_strLink);
        if (!peer->IsReady()) {
            std::fprintf(stderr, "cannot make the in-process peer's pseudo-terminal\n");
            return 1;
        }
    }
    setenv("NORVAK_COM1", g_strLink.c_str(), 1);

    const int perRound = (g_nReads + g_nRounds - 1) / g_nRounds;
    for (int round = 1; round <= g_nRounds; ++round) {
        const std::string suffix = "/round:" + std::to_string(round);
        benchmark::RegisterBenchmark(("exchange/floor" + suffix).c_str(), BM_RawRead)
            ->Iterations(perRound)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("exchange/module" + suffix).c_str(), BM_ModuleRead)
            ->Iterations(perRound)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    }

    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data()))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fprintf(stderr,
                 "all rounds: floor p50 %.1f us p99 %.1f us; module p50 %.1f us p99 %.1f us\n",
                 SamplePercentile(g_floorSamples, 0.5), SamplePercentile(g_floorSamples, 0.99),
                 SamplePercentile(g_moduleSamples, 0.5), SamplePercentile(g_moduleSamples, 0.99));
    if (!g_strSamplesDir.empty() &&
        !(SampleWrite(g_floorSamples, g_strSamplesDir + "/floor.txt") &&
          SampleWrite(g_moduleSamples, g_strSamplesDir + "/module.txt"))) {
        std::fprintf(stderr, "cannot write the samples to %s\n", g_strSamplesDir.c_str());
        return 1;
    }
    return 0;
}
