// The alarm as the person at the PC sees it: on or off, and whether somebody has acknowledged
// it. An alarm that cleared before anyone saw it stays shown until it is acknowledged. This is
// the person's view only: the outputs follow the conditions, whatever the state.
#pragma once

enum class MonitorAckState {
    Normal,                 // off, nothing to show
    Unacknowledged,         // on, nobody has acknowledged it
    Acknowledged,           // on, acknowledged
    ReturnedUnacknowledged, // off again before anyone acknowledged it: still shown
};

// The state after a reading that decided the alarm `on` (what its output follows).
MonitorAckState MonitorAckStateAfter(MonitorAckState state, bool on);

// The state after the person acknowledges the alarm.
MonitorAckState MonitorAckStateAcknowledged(MonitorAckState state);

// True while the state asks to be shown: every state but Normal.
bool MonitorAckStateShown(MonitorAckState state);

// The state in words for a person and a screen reader: "alarm on, not acknowledged".
const char* MonitorAckStateText(MonitorAckState state);
