// The monitor record's binding table, defaults and its two transfers over control texts.
#include "monitor/record.h"

#include <string>

const MonitorBinding g_monitorBindings[MONITOR_BINDING_COUNT] = {
    {IDC_ADDRESS, &CMonitorRecord::m_nAddress},
    {IDC_BAUD, &CMonitorRecord::m_nBaud},
    {IDC_COM_PORT, &CMonitorRecord::m_nComPort},
    {IDC_FREE_DISK, &CMonitorRecord::m_dwFreeDiskPct},
    {IDC_TEMPERATURE, &CMonitorRecord::m_nTemperature},
    {IDC_MIN_FREE_DISK, &CMonitorRecord::m_dwMinFreeDiskPct},
    {IDC_MAX_TEMP, &CMonitorRecord::m_nMaxTemp},
    {IDC_TEMP_ALARM, &CMonitorRecord::m_nTempAlarm},
    {IDC_DISK_ALARM, &CMonitorRecord::m_nDiskAlarm},
};

const char MONITOR_NUMBER_MESSAGE[] = "Enter a whole number from 0 to 4294967295.";

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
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

void MonitorShow(const CMonitorRecord& rec, CMonitorWindow& wnd) {
    for (const MonitorBinding& binding : g_monitorBindings)
        wnd.SetControlText(binding.controlId, std::to_string(rec.*binding.field));
}

bool MonitorLoad(CMonitorRecord& rec, CMonitorWindow& wnd) {
    for (const MonitorBinding& binding : g_monitorBindings) {
        std::uint32_t value = 0;
        if (!MonitorParseNumber(wnd.GetControlText(binding.controlId), value)) {
            wnd.MessageBox(MONITOR_NUMBER_MESSAGE);
            wnd.FocusControl(binding.controlId);
            return false;
        }
        rec.*binding.field = value;
    }
    return true;
}

bool MonitorParseNumber(std::string_view text, std::uint32_t& value) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    const std::size_t firstDigit = i;
    std::uint64_t number = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        number = number * 10 + static_cast<std::uint64_t>(text[i] - '0');
        // Leading zeros keep it small; anything past 32 bits is out whatever follows.
        if (number > UINT32_MAX)
            return false;
    }
    if (i == firstDigit)
        return false;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    if (i != text.size())
        return false;
    value = static_cast<std::uint32_t>(number);
    return true;
}
