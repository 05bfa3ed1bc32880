// The monitor record's defaults and the number rule.
#include "monitor/record.h"

#include <charconv>
#include <cstdint>
#include <string_view>

namespace {

constexpr std::string_view BLANKS = " \t";

// Optional blanks, an optional "-" when `allowMinus`, 1+ ASCII digits, optional blanks, with
// a magnitude at most `limit`.
bool ParseDecimal(std::string_view text, bool allowMinus, std::uint64_t limit, bool& negative,
                  std::uint64_t& magnitude) {
    const std::size_t begin = text.find_first_not_of(BLANKS);
    if (begin == std::string_view::npos)
        return false;
    // A non-blank was found above, so the last one exists too and the result holds at least one
    // character: " 42 " gives begin 1, last 2, length 2.
    std::string_view digits = text.substr(begin, text.find_last_not_of(BLANKS) + 1 - begin);
    // Without `allowMinus` a "-" stays in `digits` and fails the digit check below.
    negative = allowMinus && digits.front() == '-';
    if (negative)
        digits.remove_prefix(1);
    // from_chars itself would take no blank or "+", but an unsigned one takes no "-" either:
    // what it gets must start with a digit and be digits to its end.
    if (digits.empty() || digits.front() < '0' || digits.front() > '9')
        return false;
    std::uint64_t number = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, number);
    // Overflow of 64 bits shows in `error`, trailing characters as in "12a" in `stop`, and
    // 4294967296 against a 32-bit limit in the last test.
    if (error != std::errc() || stop != end || number > limit)
        return false;
    magnitude = number;
    return true;
}

} // namespace

void MonitorSetDefaults(CMonitorRecord& rec) {
    rec.m_nComPort = 1;
    rec.m_nBaud = 9600;
    rec.m_nAddress = 1;
    rec.m_dwMinFreeDiskPct = 20;
    rec.m_nMaxTemp = 40;
    rec.m_dwFreeDiskPct = 0;
    rec.m_nTemperature = 0;
    rec.m_nTempAlarm = 0;
    rec.m_nDiskAlarm = 0;
}

bool MonitorParseNumber(std::string_view text, std::uint32_t& value) {
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (!ParseDecimal(text, false, UINT32_MAX, negative, magnitude))
        return false;
    value = static_cast<std::uint32_t>(magnitude);
    return true;
}

bool MonitorParseSignedNumber(std::string_view text, std::int32_t& value) {
    // One more than INT32_MAX, because "-2147483648" is valid; the same magnitude without the
    // minus is refused below.
    constexpr std::uint64_t MAGNITUDE_LIMIT = std::uint64_t{INT32_MAX} + 1;
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (!ParseDecimal(text, true, MAGNITUDE_LIMIT, negative, magnitude))
        return false;
    if (!negative && magnitude > INT32_MAX)
        return false;
    // Negated in 64 bits, since 2147483648 does not fit int32 before its sign is applied.
    value = static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                               : static_cast<std::int64_t>(magnitude));
    return true;
}
