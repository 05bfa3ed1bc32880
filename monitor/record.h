// The monitor record: one module's settings and readings, and the number rule its settings
// follow wherever they are typed.
#pragma once

#include <cstdint>
#include <string_view>

struct CMonitorRecord {
    std::uint32_t m_nAddress = 0;
    std::uint32_t m_nBaud = 0;
    std::uint32_t m_nComPort = 0;
    std::uint32_t m_dwFreeDiskPct = 0;
    // Signed: a module in a cold room reads below zero.
    std::int32_t m_nTemperature = 0;
    std::uint32_t m_dwMinFreeDiskPct = 0;
    std::uint32_t m_nMaxTemp = 0;
    std::uint32_t m_nTempAlarm = 0;
    std::uint32_t m_nDiskAlarm = 0;
};

// Temperature shown when a read fails. A reading may be 9999 too: the read's status, not
// this number, tells a failure.
constexpr std::int32_t MONITOR_TEMP_READ_FAILED = 9999;

// Sets the defaults: COM 1, baud 9600, address 1, minimum free disk 20 %, maximum 40 C,
// readings and alarms 0.
void MonitorSetDefaults(CMonitorRecord& rec);

// True when `text` is optional blanks, 1+ ASCII digits, optional blanks, with a value
// <= 4294967295; the value goes to `value` only then.
bool MonitorParseNumber(std::string_view text, std::uint32_t& value);

// True when `text` is optional blanks, an optional "-", 1+ ASCII digits, optional blanks,
// with a value in -2147483648..2147483647; the value goes to `value` only then.
bool MonitorParseSignedNumber(std::string_view text, std::int32_t& value);
