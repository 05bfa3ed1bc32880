// The USB serial adapter's latency timer, read from sysfs at the open.
#include "uart/usblatency.h"

#include "uart/line.h"

#include <cstdlib>
#include <fstream>
#include <string_view>

namespace {

// The kernel takes 1..255 ms; 1 ms is as low as it goes.
constexpr long LOWEST_MS = 1;
constexpr long HIGHEST_MS = 255;

// The timer in ms as the file holds it ("16\n"), or 0 when it holds anything else.
long ParseMs(const std::string& text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.back() == '\n')
        digits.remove_suffix(1);
    if (digits.empty() || digits.size() > 3)
        return 0;
    long ms = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        ms = ms * 10 + (c - '0');
    }
    return ms <= HIGHEST_MS ? ms : 0;
}

} // namespace

std::string UartNodeName(const std::string& path) {
    char* const real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr)
        return {};
    const std::string resolved = real;
    std::free(real);
    return resolved.substr(resolved.find_last_of('/') + 1);
}

std::string UartLatencyNote(const std::string& sysRoot, const std::string& nodeName) {
    // A name is one entry of the folder, never a way out of it.
    if (nodeName.empty() || nodeName == "." || nodeName == ".." ||
        nodeName.find('/') != std::string::npos)
        return {};
    const std::string file = sysRoot + "/bus/usb-serial/devices/" + nodeName + "/latency_timer";
    std::ifstream in(file);
    std::string text;
    // A few bytes are all a timer's file holds; more is no timer.
    char buffer[8] = {};
    in.read(buffer, sizeof buffer);
    text.assign(buffer, static_cast<std::size_t>(in.gcount()));
    const long ms = ParseMs(text);
    if (ms <= LOWEST_MS)
        return {};
    return "the USB adapter's latency timer is " + std::to_string(ms) +
           " ms: each exchange may wait that long; `echo 1 > " + UartDisplayPath(file) +
           "` as root lowers it";
}
