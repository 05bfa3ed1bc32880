// The monitor record: settings and readings, each bound to one edit control.
#pragma once

#include "monitor/window.h"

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

// One row of the binding table: a control and the field bound to it, either an unsigned
// field (`field`) or the signed temperature reading (`signedField`); the other is null.
struct MonitorBinding {
    int controlId;
    std::uint32_t CMonitorRecord::*field;
    std::int32_t CMonitorRecord::*signedField;
};

// Number of fields bound to controls.
constexpr int MONITOR_BINDING_COUNT = 9;

// The binding table in transfer order (after the two buttons IDOK, IDC_ACTIVE).
extern const MonitorBinding g_monitorBindings[MONITOR_BINDING_COUNT];

// Message shown when a bound control does not hold a number.
extern const char MONITOR_NUMBER_MESSAGE[];

// Sets the defaults: COM 1, baud 9600, address 1, minimum free disk 20 %, maximum 40 C,
// readings and alarms 0.
void MonitorSetDefaults(CMonitorRecord& rec);

// The value of the field `binding` names, whether signed or unsigned.
std::int64_t MonitorFieldValue(const CMonitorRecord& rec, const MonitorBinding& binding);

// Writes every field into its control as decimal text (signed for the temperature reading),
// in table order.
void MonitorShow(const CMonitorRecord& rec, CMonitorWindow& wnd);

// Reads every control into its field in table order, by the rule of its field; stops at the first
// text that is not a number, shows the message once, focuses that control and returns false.
bool MonitorLoad(CMonitorRecord& rec, CMonitorWindow& wnd);

// True when `text` is optional blanks, 1+ ASCII digits, optional blanks, with a value
// <= 4294967295; the value goes to `value` only then.
bool MonitorParseNumber(std::string_view text, std::uint32_t& value);

// True when `text` is optional blanks, an optional "-", 1+ ASCII digits, optional blanks,
// with a value in -2147483648..2147483647; the value goes to `value` only then.
bool MonitorParseSignedNumber(std::string_view text, std::int32_t& value);
