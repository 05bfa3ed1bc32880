// Fuzzes the record's number rules: optional blanks, one or more ASCII digits, optional blanks,
// value at most 4294967295; and the temperature reading's rule, the same with an optional "-"
// and a value in int32 range. Compared with plain models; values are written only on success.
#include "monitor/record.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool Model(std::string_view s, std::uint32_t& value) {
    std::size_t b = 0;
    while (b < s.size() && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    std::size_t e = s.size();
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    if (b == e)
        return false;
    // Leading zeros do not count against the size.
    std::size_t first = b;
    while (first + 1 < e && s[first] == '0')
        ++first;
    if (e - first > 10)
        return false;
    std::uint64_t v = 0;
    for (std::size_t i = b; i < e; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        if (i >= first)
            v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
    }
    if (v > UINT32_MAX)
        return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

// The signed rule: an optional "-" right after the leading blanks, then the unsigned rule's
// digits and blanks, the value in int32 range.
bool SignedModel(std::string_view s, std::int32_t& value) {
    std::size_t b = 0;
    while (b < s.size() && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    const bool negative = b < s.size() && s[b] == '-';
    std::string_view rest = s.substr(negative ? b + 1 : b);
    // The rest must begin with a digit: no blanks between the sign and the number.
    if (negative && (rest.empty() || rest[0] < '0' || rest[0] > '9'))
        return false;
    if (!negative)
        rest = s;
    std::uint32_t magnitude = 0;
    if (!Model(rest, magnitude))
        return false;
    const std::int64_t v = negative ? -std::int64_t{magnitude} : std::int64_t{magnitude};
    if (v < INT32_MIN || v > INT32_MAX)
        return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    constexpr std::uint32_t UNTOUCHED = 0xDEADBEEF;
    std::uint32_t got = UNTOUCHED;
    std::uint32_t want = UNTOUCHED;
    const bool ok = MonitorParseNumber(text, got);
    const bool wantOk = Model(text, want);
    if (ok != wantOk || got != want)
        std::abort();

    constexpr std::int32_t SIGNED_UNTOUCHED = -0x12345678;
    std::int32_t gotSigned = SIGNED_UNTOUCHED;
    std::int32_t wantSigned = SIGNED_UNTOUCHED;
    const bool okSigned = MonitorParseSignedNumber(text, gotSigned);
    const bool wantOkSigned = SignedModel(text, wantSigned);
    if (okSigned != wantOkSigned || gotSigned != wantSigned)
        std::abort();
    return 0;
}
