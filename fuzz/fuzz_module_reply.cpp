// Fuzzes ModuleReadValue's reply check through a fake serial library whose exchange answers
// with the fuzzer's bytes. A reply with any byte outside the reading form ("!", an optional
// sign, 1 to 8 hex digits, a value that fits int32) must never yield a reading: status 106 and
// value 0. The form is checked here by a reference of its own, written from the text rather
// than the digits, and the module link must never read past its 20-byte reply area.
#include "module/module.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

const std::uint8_t* g_data = nullptr;
std::size_t g_size = 0;

std::uint16_t FakeOpen(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    return 0;
}

std::uint16_t FakeClose(std::uint8_t) {
    return 0;
}

// Fills the whole reply area, unterminated when the input is long, NULs inside kept: the link
// must cope.
std::uint16_t FakeExchange(std::uint8_t, const char*, char* reply, std::int32_t, std::int32_t,
                           std::uint16_t*) {
    const std::size_t n = g_size < MODULE_REPLY_SIZE ? g_size : MODULE_REPLY_SIZE;
    std::memcpy(reply, g_data, n);
    if (n < MODULE_REPLY_SIZE)
        reply[n] = '\0';
    return 0;
}

const ModuleUartEntries g_fake = {FakeOpen, FakeClose, FakeExchange};

constexpr std::string_view HEX_DIGITS = "0123456789abcdefABCDEF";

// The reading the reply area `area` holds, when its text (up to a NUL inside the area, with
// only NULs after it) is "!", an optional sign and 1..8 hex digits within int32.
bool Reference(const char* area, std::int32_t& value) {
    const void* nul = std::memchr(area, '\0', MODULE_REPLY_SIZE);
    if (nul == nullptr)
        return false;
    const std::string_view text(area, static_cast<const char*>(nul) - area);
    for (std::size_t i = text.size(); i < MODULE_REPLY_SIZE; ++i)
        if (area[i] != '\0')
            return false;
    if (text.empty() || text[0] != '!')
        return false;
    std::string_view number = text.substr(1);
    const bool negative = !number.empty() && number[0] == '-';
    if (!number.empty() && (number[0] == '-' || number[0] == '+'))
        number.remove_prefix(1);
    if (number.empty() || number.size() > 8 ||
        number.find_first_not_of(HEX_DIGITS) != std::string_view::npos)
        return false;
    const long long magnitude = std::stoll(std::string(number), nullptr, 16);
    const long long v = negative ? -magnitude : magnitude;
    if (v > INT32_MAX || v < INT32_MIN)
        return false;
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

    // The area as the fake filled it.
    char area[MODULE_REPLY_SIZE] = {};
    std::memcpy(area, data, size < MODULE_REPLY_SIZE ? size : MODULE_REPLY_SIZE);

    std::int32_t want = 0;
    const bool reading = Reference(area, want);
    if (status == MODULE_OK) {
        // Never a reading from a reply with a byte outside the form's alphabet.
        const std::size_t length = ::strnlen(area, MODULE_REPLY_SIZE);
        if (length == 0 || area[0] != '!' ||
            std::string_view(area + 1, length - 1).find_first_not_of("+-0123456789abcdefABCDEF") !=
                std::string_view::npos)
            std::abort();
    }
    if (reading != (status == MODULE_OK))
        std::abort();
    if (reading ? value != want : (status != MODULE_ERR_REPLY || value != 0))
        std::abort();
    return 0;
}
