// The alarm's states for a person.
#include "monitor/alarmstate.h"

MonitorAlarmState MonitorAlarmStateAfter(MonitorAlarmState state, bool on) {
    switch (state) {
    case MonitorAlarmState::Normal:
        return on ? MonitorAlarmState::Unacknowledged : MonitorAlarmState::Normal;
    case MonitorAlarmState::Unacknowledged:
        return on ? MonitorAlarmState::Unacknowledged : MonitorAlarmState::ReturnedUnacknowledged;
    case MonitorAlarmState::Acknowledged:
        return on ? MonitorAlarmState::Acknowledged : MonitorAlarmState::Normal;
    case MonitorAlarmState::ReturnedUnacknowledged:
        // A new alarm before the last one was seen is a new alarm to see.
        return on ? MonitorAlarmState::Unacknowledged : MonitorAlarmState::ReturnedUnacknowledged;
    }
    return state;
}

MonitorAlarmState MonitorAlarmStateAcknowledged(MonitorAlarmState state) {
    switch (state) {
    case MonitorAlarmState::Unacknowledged:
        return MonitorAlarmState::Acknowledged;
    case MonitorAlarmState::ReturnedUnacknowledged:
        return MonitorAlarmState::Normal;
    case MonitorAlarmState::Normal:
    case MonitorAlarmState::Acknowledged:
        break;
    }
    return state;
}

bool MonitorAlarmStateShown(MonitorAlarmState state) {
    return state != MonitorAlarmState::Normal;
}
