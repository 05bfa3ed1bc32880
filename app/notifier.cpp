// The alarms announced to the person at the PC.
#include "app/notifier.h"

std::string AlarmNoticeSummary(const CAlarmViewModule& module, int alarm) {
    return AlarmViewModuleTitle(module) + ": " + AlarmViewAlarmName(alarm) + " alarm";
}

std::string AlarmNoticeBody(const CAlarmViewModule& module, int alarm) {
    std::string reading;
    if (!module.hasReading)
        reading = "no reading yet";
    else if (alarm == ALARM_VIEW_DISK)
        reading =
            module.diskOk ? std::to_string(module.freePct) + " % free" : "free space not measured";
    else
        reading = module.readOk ? std::to_string(module.temperature) + " C"
                                : "read failed (code " + std::to_string(module.readStatus) + ")";
    return std::string(MonitorAckStateText(module.state[alarm])) + "; " + reading;
}

CAlarmNotice AlarmNoticeOf(const CAlarmView& view, std::size_t index, int alarm) {
    const CAlarmViewModule& module = view.Module(index);
    return {index, alarm, module.state[alarm], AlarmNoticeSummary(module, alarm),
            AlarmNoticeBody(module, alarm)};
}

CAlarmNotifier::CAlarmNotifier(CAlarmView& view, CNoticeSink& sink) : m_view(view), m_pSink(&sink) {
    m_view.AddObserver(*this);
}

void CAlarmNotifier::SetSink(CNoticeSink& sink) {
    m_pSink = &sink;
    for (std::size_t i = 0; i < m_view.ModuleCount(); ++i) {
        for (int alarm = 0; alarm < ALARM_VIEW_ALARMS; ++alarm) {
            if (MonitorAckStateShown(m_view.Module(i).state[alarm]))
                m_pSink->Show(AlarmNoticeOf(m_view, i, alarm));
        }
    }
}

void CAlarmNotifier::OnAlarmStateChanged(const CAlarmViewChange& change) {
    if (change.after == MonitorAckState::Normal)
        m_pSink->Close(change.module, change.alarm);
    else
        m_pSink->Show(AlarmNoticeOf(m_view, change.module, change.alarm));
}

void CAlarmNotifier::OnModulesChanged() {
    m_pSink->CloseAll();
}
