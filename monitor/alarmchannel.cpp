// One alarm and the output that follows it.
#include "monitor/alarmchannel.h"

void CAlarmChannel::Reset(bool unconfirmed) {
    m_state = MonitorAlarmState{};
    m_outputState = MonitorOutputState{};
    m_outputState.unconfirmed = unconfirmed;
}

MonitorAlarmStep CAlarmChannel::Take(std::uint32_t condition, const MonitorAlarmRules& rules) {
    return MonitorAlarmTake(m_state, condition, rules);
}

MonitorOutputWhy CAlarmChannel::SendOutput(std::uint32_t tick, std::uint32_t& confirmed,
                                           ModuleStatus& status) {
    const MonitorOutputWhy why =
        MonitorOutputDue(m_output, tick, m_state.alarm, confirmed, m_outputState);
    if (why == MonitorOutputWhy::None)
        return why;
    // The field takes the new state only once the module has accepted it, so a lost command
    // is sent again on the next tick. A failed command may still have been carried out (its
    // reply was lost), so the output's state is unknown until a command succeeds: send it
    // then even if the alarm has gone back to what the field shows.
    status = ModuleSetOutput(m_output, static_cast<std::int32_t>(m_state.alarm));
    if (status == MODULE_OK) {
        confirmed = m_state.alarm;
        m_outputState = MonitorOutputState{};
    } else {
        m_outputState.unconfirmed = true;
    }
    return why;
}
