// The monitor record's binding table, defaults and its two transfers over control texts.
#include "monitor/record.h"

#include <cstdint>
#include <string>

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

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Optional blanks, an optional "-" when `allowMinus`, 1+ ASCII digits, optional blanks, with
// a magnitude at most `limit`.
bool ParseDecimal(std::string_view text, bool allowMinus, std::uint64_t limit, bool& negative,
                  std::uint64_t& magnitude) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    negative = allowMinus && i < text.size() && text[i] == '-';
    if (negative)
        ++i;
    const std::size_t firstDigit = i;
    std::uint64_t number = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        number = number * 10 + static_cast<std::uint64_t>(text[i] - '0');
        // Leading zeros keep it small; anything past the limit is out whatever follows.
        if (number > limit)
            return false;
    }
    if (i == firstDigit)
        return false;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    if (i != text.size())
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

std::int64_t MonitorFieldValue(const CMonitorRecord& rec, const MonitorBinding& binding) {
    if (binding.signedField != nullptr)
        return rec.*binding.signedField;
    return rec.*binding.field;
}

void MonitorShow(const CMonitorRecord& rec, CMonitorWindow& wnd) {
    for (const MonitorBinding& binding : g_monitorBindings)
        wnd.SetControlText(binding.controlId, std::to_string(MonitorFieldValue(rec, binding)));
}

bool MonitorLoad(CMonitorRecord& rec, CMonitorWindow& wnd) {
    for (const MonitorBinding& binding : g_monitorBindings) {
        const std::string text = wnd.GetControlText(binding.controlId);
        std::uint32_t value = 0;
        std::int32_t signedValue = 0;
        const bool ok = binding.signedField != nullptr ? MonitorParseSignedNumber(text, signedValue)
                                                       : MonitorParseNumber(text, value);
        if (!ok) {
            wnd.MessageBox(MONITOR_NUMBER_MESSAGE);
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
    constexpr std::uint64_t MAGNITUDE_LIMIT = std::uint64_t{INT32_MAX} + 1;
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (!ParseDecimal(text, true, MAGNITUDE_LIMIT, negative, magnitude))
        return false;
    if (!negative && magnitude > INT32_MAX)
        return false;
    value = static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                               : static_cast<std::int64_t>(magnitude));
    return true;
}
