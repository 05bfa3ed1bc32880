// The monitor record's binding table, defaults and its two transfers over control texts.
#include "monitor/record.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

// Moves the monitor's numbers between record fields and control texts, with this table driving
// both directions. A show formats each bound field as decimal text; a load parses the texts back
// in table order and stops at the first one that is no number. Each row sets exactly one of its
// two member pointers, and the signed one, when not null, selects signed parsing and storing. A
// row with both null would make the transfers go through a null member pointer.
const MonitorBinding g_monitorBindings[MONITOR_BINDING_COUNT] = {
    {IDC_ADDRESS, &CMonitorRecord::m_nAddress, nullptr},
    {IDC_BAUD, &CMonitorRecord::m_nBaud, nullptr},
    {IDC_COM_PORT, &CMonitorRecord::m_nComPort, nullptr},
    {IDC_FREE_DISK, &CMonitorRecord::m_dwFreeDiskPct, nullptr},
    {IDC_TEMPERATURE, nullptr, &CMonitorRecord::m_nTemperature},
    {IDC_MIN_FREE_DISK, &CMonitorRecord::m_dwMinFreeDiskPct, nullptr},
    {IDC_MAX_TEMP, &CMonitorRecord::m_nMaxTemp, nullptr},
    {IDC_TEMP_ALARM, &CMonitorRecord::m_nTempAlarm, nullptr},
    {IDC_DISK_ALARM, &CMonitorRecord::m_nDiskAlarm, nullptr},
};

const char MONITOR_NUMBER_MESSAGE[] = "Enter a whole number from 0 to 4294967295.";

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

// 64 bits hold both field types unchanged, so 4294967295 does not turn negative and -5 stays -5.
std::int64_t MonitorFieldValue(const CMonitorRecord& rec, const MonitorBinding& binding) {
    if (binding.signedField != nullptr)
        return rec.*binding.signedField;
    return rec.*binding.field;
}

void MonitorShow(const CMonitorRecord& rec, CMonitorWindow& wnd) {
    for (const MonitorBinding& binding : g_monitorBindings)
        wnd.SetControlText(binding.controlId, std::to_string(MonitorFieldValue(rec, binding)));
}

// Fields are stored one by one: on a failure the rows before the bad control already hold their
// new values, while it and the later rows keep their old ones.
bool MonitorLoad(CMonitorRecord& rec, CMonitorWindow& wnd) {
    for (const MonitorBinding& binding : g_monitorBindings) {
        const std::string text = wnd.GetControlText(binding.controlId);
        std::uint32_t value = 0;
        std::int32_t signedValue = 0;
        const bool ok = binding.signedField != nullptr ? MonitorParseSignedNumber(text, signedValue)
                                                       : MonitorParseNumber(text, value);
        if (!ok) {
            wnd.ShowMessage(MONITOR_NUMBER_MESSAGE);
            wnd.FocusControl(binding.controlId);
            return false;
        }
        if (binding.signedField != nullptr)
            rec.*binding.signedField = signedValue;
        else
            rec.*binding.field = value;
    }
    return true;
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
