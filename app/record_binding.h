// The monitor record bound to the dialog's edit controls: each field to one control, and the
// two transfers between them.
#pragma once

#include "app/window.h"
#include "monitor/record.h"

#include <cstdint>
#include <string>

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

// That message for the field labelled `label`: "COM: Enter ...", or the bare message without one.
std::string MonitorNumberMessage(const std::string& label);

// The value of the field `binding` names, whether signed or unsigned.
std::int64_t MonitorFieldValue(const CMonitorRecord& rec, const MonitorBinding& binding);

// Writes every field into its control as decimal text (signed for the temperature reading),
// in table order.
void MonitorShow(const CMonitorRecord& rec, CMonitorWindow& wnd);

// Reads every control into its field in table order, by the rule of its field; stops at the first
// text that is not a number, shows the message once, focuses that control and returns false.
bool MonitorLoad(CMonitorRecord& rec, CMonitorWindow& wnd);
