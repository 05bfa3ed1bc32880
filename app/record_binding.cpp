// The monitor record's binding table and its two transfers over control texts.
#include "app/record_binding.h"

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

std::string MonitorNumberMessage(const std::string& label) {
    return label.empty() ? std::string(MONITOR_NUMBER_MESSAGE)
                         : label + ": " + MONITOR_NUMBER_MESSAGE;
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
            wnd.ShowMessage(MonitorNumberMessage(wnd.ControlLabel(binding.controlId)));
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
