// Fuzzes ModuleReadValue's reply check and conversion through a fake serial library whose
// exchange answers with the fuzzer's bytes. The value must be what strtol(base 16) gives,
// clamped to int32, a "!" with no number after it (strtol converts nothing) must be code 106,
// and the module link must never read past its 20-byte reply area.
#include "module/module.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

const std::uint8_t* g_data = nullptr;
std::size_t g_size = 0;

std::uint16_t FakeOpen(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    return 0;
}

std::uint16_t FakeClose(std::uint8_t) {
    return 0;
}

// Fills the whole reply area, unterminated when the input is long: the link must cope.
std::uint16_t FakeExchange(std::uint8_t, const char*, char* reply, std::int32_t, std::int32_t,
                           std::uint16_t*) {
    const std::size_t n = g_size < MODULE_REPLY_SIZE ? g_size : MODULE_REPLY_SIZE;
    std::memcpy(reply, g_data, n);
    if (n < MODULE_REPLY_SIZE)
        reply[n] = '\0';
    return 0;
}

const ModuleUartEntries g_fake = {FakeOpen, FakeClose, FakeExchange};

// What the C library makes of the reply's value text, clamped to int32; false when it
// converts no digit.
bool Reference(const char* text, std::int32_t& value) {
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 16);
    if (end == text)
        return false;
    if (v > INT32_MAX)
        value = INT32_MAX;
    else if (v < INT32_MIN)
        value = INT32_MIN;
    else
        value = static_cast<std::int32_t>(v);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool opened = [] {
        ModuleSetUartEntries(&g_fake);
        return ModuleOpen(1, 9600, 1) == MODULE_OK;
    }();
    if (!opened)
        std::abort();

    g_data = data;
    g_size = size;
    std::int32_t value = -1;
    const ModuleStatus status = ModuleReadValue(0, value);

    // The text the link may look at: at most 19 characters, cut at the first NUL.
    char text[MODULE_REPLY_SIZE] = {};
    std::memcpy(text, data, size < MODULE_REPLY_SIZE - 1 ? size : MODULE_REPLY_SIZE - 1);

    if (text[0] != '!') {
        if (status != MODULE_ERR_REPLY || value != 0)
            std::abort();
        return 0;
    }
    std::int32_t want = 0;
    if (!Reference(text + 1, want)) {
        if (status != MODULE_ERR_REPLY || value != 0)
            std::abort();
        return 0;
    }
    if (status != MODULE_OK || value != want)
        std::abort();
    return 0;
}
