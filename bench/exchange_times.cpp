// Round trip of one exchange through the serial library alone, on Linux and on Windows: the
// same program on both sides of bench/wine-roundtrip.sh, against the simulator.
#include "uart/uart.h"

#ifndef _WIN32
#include <QCoreApplication> // Qt Serial Port, the Linux backend, wants one
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct COptions {
    int com = 1;
    int count = 500;
    int warmup = 20;
    std::string label = "exchange";
};

// Options come in name and value pairs, so argc, with the program name, must be odd. A lone
// "--com" gives argc 2: the loop never runs and the parity test refuses it. atoi turns text that
// is no number into 0, so "--count abc" is refused too.
bool Parse(int argc, char** argv, COptions& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--com")
            options.com = std::atoi(value);
        else if (name == "--count")
            options.count = std::atoi(value);
        else if (name == "--warmup")
            options.warmup = std::atoi(value);
        else if (name == "--label")
            options.label = value;
        else
            return false;
    }
    return argc % 2 == 1 && options.count > 0;
}

// Needs ascending order and at least one element, since size() - 1 wraps round on an empty vector.
// The index is cut down, not rounded: for 500 times, share 0.99 gives 0.99 * 499 = 494.01, so
// element 494.
double Percentile(const std::vector<double>& sorted, double share) {
    const auto index = static_cast<std::size_t>(share * static_cast<double>(sorted.size() - 1));
    return sorted[index];
}

} // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
    QCoreApplication app(argc, argv);
#endif
    COptions options;
    if (!Parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: norvak-bench-exchange [--com N] [--count N] [--warmup N] "
                             "[--label TEXT]\n");
        return 2;
    }
    const std::uint16_t opened = UartOpen(options.com, 9600, 8, 0, 0);
    if (opened != UART_OK) {
        std::fprintf(stderr, "open COM%d (%s): %s\n", options.com,
                     UartDevicePath(options.com).c_str(), UartResultText(opened));
        return 1;
    }
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(options.count));
    int failures = 0;
    char reply[UART_REPLY_SIZE];
    // With the defaults this makes 520 exchanges and keeps the last 500.
    for (int i = 0; i < options.warmup + options.count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const std::uint16_t code =
            UartExchange(static_cast<std::uint8_t>(options.com), "~0175", reply, 300, 0, nullptr);
        const auto end = std::chrono::steady_clock::now();
        // Warm-up exchanges count neither as times nor as failures.
        if (i < options.warmup)
            continue;
        // A failed exchange still adds its time below, so timeouts raise the upper percentiles and
        // the maximum.
        if (code != UART_OK || reply[0] != '!')
            ++failures;
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    UartClose(static_cast<std::uint8_t>(options.com));
    // Percentile and micros.back() as the maximum both rely on this order.
    std::sort(micros.begin(), micros.end());
    std::printf("measured: %s round trip over %d exchanges: median %.0f us, p90 %.0f us, "
                "p99 %.0f us, max %.0f us, %d failed\n",
                options.label.c_str(), options.count, Percentile(micros, 0.5),
                Percentile(micros, 0.9), Percentile(micros, 0.99), micros.back(), failures);
    // One failed exchange is enough for status 1, though the figures are printed first.
    return failures == 0 ? 0 : 1;
}
