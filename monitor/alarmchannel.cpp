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

MonitorOutputWhy CAlarmChannel::OutputDue(std::uint32_t tick, std::uint32_t confirmed) const {
    return MonitorOutputDue(m_output, tick, m_state.alarm, confirmed, m_outputState);
}

void CAlarmChannel::OutputAnswered(ModuleStatus status, std::uint32_t& confirmed) {
    // The confirmed state changes only once the module has accepted it, so a lost command is
    // sent again on the next tick. A failed command may still have been carried out (its
    // reply was lost), so the output's state is unknown until a command succeeds: it is sent
    // then even if the alarm has gone back to what `confirmed` shows.
    if (status == 0) {
        confirmed = m_state.alarm;
        m_outputState = MonitorOutputState{};
    } else {
        m_outputState.unconfirmed = true;
    }
}

void MonitorTakeTemperature(CAlarmChannel& channel, const CMonitorRecord& rec, bool readOk,
                            const MonitorAlarmRules& rules, MonitorTickReport& report) {
    const MonitorAlarmStep step =
        channel.Take(MonitorTempCondition(readOk, rec.m_nTemperature, rec.m_nMaxTemp,
                                          rules.tempDeadband, channel.Alarm()),
                     rules);
    report.tempChecked = true;
    report.tempAlarm = step.alarm;
    report.tempCondition = step.condition;
    report.tempPending = step.pending;
    report.tempReadingsLeft = step.readingsLeft;
    report.tempOffBelow = std::int64_t{rec.m_nMaxTemp} - std::int64_t{rules.tempDeadband};
}

void MonitorTakeFreeShare(CAlarmChannel& channel, const CMonitorRecord& rec, bool queryOk,
                          const MonitorAlarmRules& rules, MonitorTickReport& report) {
    const MonitorAlarmStep step =
        channel.Take(MonitorDiskCondition(queryOk, rec.m_dwFreeDiskPct, rec.m_dwMinFreeDiskPct,
                                          rules.diskDeadband, channel.Alarm()),
                     rules);
    report.diskAlarm = step.alarm;
    report.diskCondition = step.condition;
    report.diskPending = step.pending;
    report.diskReadingsLeft = step.readingsLeft;
    report.diskOffAbove = std::uint64_t{rec.m_dwMinFreeDiskPct} + rules.diskDeadband;
}
