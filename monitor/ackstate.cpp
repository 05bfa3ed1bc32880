// The alarm's states for a person.
#include "monitor/ackstate.h"

MonitorAckState MonitorAckStateAfter(MonitorAckState state, bool on) {
    switch (state) {
    case MonitorAckState::Normal:
        return on ? MonitorAckState::Unacknowledged : MonitorAckState::Normal;
    case MonitorAckState::Unacknowledged:
        return on ? MonitorAckState::Unacknowledged : MonitorAckState::ReturnedUnacknowledged;
    case MonitorAckState::Acknowledged:
        return on ? MonitorAckState::Acknowledged : MonitorAckState::Normal;
    case MonitorAckState::ReturnedUnacknowledged:
        // A new alarm before the last one was seen is a new alarm to see.
        return on ? MonitorAckState::Unacknowledged : MonitorAckState::ReturnedUnacknowledged;
    }
    return state;
}

MonitorAckState MonitorAckStateAcknowledged(MonitorAckState state) {
    switch (state) {
    case MonitorAckState::Unacknowledged:
        return MonitorAckState::Acknowledged;
    case MonitorAckState::ReturnedUnacknowledged:
        return MonitorAckState::Normal;
    case MonitorAckState::Normal:
    case MonitorAckState::Acknowledged:
        break;
    }
    return state;
}

bool MonitorAckStateShown(MonitorAckState state) {
    return state != MonitorAckState::Normal;
}

const char* MonitorAckStateText(MonitorAckState state) {
    switch (state) {
    case MonitorAckState::Normal:
        return "no alarm";
    case MonitorAckState::Unacknowledged:
        return "alarm on, not acknowledged";
    case MonitorAckState::Acknowledged:
        return "alarm on, acknowledged";
    case MonitorAckState::ReturnedUnacknowledged:
        return "alarm over, not acknowledged";
    }
    return "no alarm";
}
