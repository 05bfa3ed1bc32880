// What the person is shown of each module.
#include "app/alarmview.h"

#include <string>

CAlarmView::CAlarmView() {
    SetModules({{1, std::string()}});
}

void CAlarmView::SetModules(const std::vector<std::pair<std::uint32_t, std::string>>& modules) {
    m_modules.assign(modules.size(), CAlarmViewModule{});
    for (std::size_t i = 0; i < modules.size(); ++i) {
        m_modules[i].address = modules[i].first;
        m_modules[i].name = modules[i].second;
    }
    for (CAlarmViewObserver* observer : m_observers)
        observer->OnModulesChanged();
}

void CAlarmView::StartRun() {
    for (std::size_t i = 0; i < m_modules.size(); ++i) {
        CAlarmViewModule& module = m_modules[i];
        module.hasReading = false;
        module.answering = true;
        // The start switched every output off.
        module.alarm[ALARM_VIEW_TEMPERATURE] = 0;
        module.alarm[ALARM_VIEW_DISK] = 0;
        module.confirmed[ALARM_VIEW_TEMPERATURE] = 0;
        module.confirmed[ALARM_VIEW_DISK] = 0;
        TellUpdated(i);
    }
}

void CAlarmView::TakeTick(std::size_t index, const CMonitorRecord& rec,
                          const MonitorTickReport& report) {
    if (index >= m_modules.size() || !report.read)
        return;
    CAlarmViewModule& module = m_modules[index];
    module.hasReading = true;
    module.readStatus = report.readStatus;
    module.readOk = report.readStatus == MODULE_OK;
    module.temperature = rec.m_nTemperature;
    module.answering = module.readOk;
    if (report.diskQueried) {
        module.diskOk = report.diskQueryOk;
        module.freePct = rec.m_dwFreeDiskPct;
    }
    module.confirmed[ALARM_VIEW_TEMPERATURE] = rec.m_nTempAlarm;
    module.confirmed[ALARM_VIEW_DISK] = rec.m_nDiskAlarm;
    if (report.tempChecked) {
        module.alarm[ALARM_VIEW_TEMPERATURE] = report.tempAlarm;
        SetState(index, ALARM_VIEW_TEMPERATURE,
                 MonitorAckStateAfter(module.state[ALARM_VIEW_TEMPERATURE], report.tempAlarm != 0));
    }
    if (report.diskQueried) {
        module.alarm[ALARM_VIEW_DISK] = report.diskAlarm;
        SetState(index, ALARM_VIEW_DISK,
                 MonitorAckStateAfter(module.state[ALARM_VIEW_DISK], report.diskAlarm != 0));
    }
    TellUpdated(index);
}

void CAlarmView::SetAnswering(std::size_t index, bool answering) {
    if (index >= m_modules.size() || m_modules[index].answering == answering)
        return;
    m_modules[index].answering = answering;
    TellUpdated(index);
}

bool CAlarmView::AcknowledgeAll() {
    bool any = false;
    for (std::size_t i = 0; i < m_modules.size(); ++i) {
        bool here = false;
        for (int alarm = 0; alarm < ALARM_VIEW_ALARMS; ++alarm) {
            const MonitorAckState before = m_modules[i].state[alarm];
            if (!MonitorAckStateShown(before) || before == MonitorAckState::Acknowledged)
                continue;
            SetState(i, alarm, MonitorAckStateAcknowledged(before));
            here = true;
        }
        if (here)
            TellUpdated(i);
        any = any || here;
    }
    return any;
}

bool CAlarmView::Acknowledge(std::size_t index, int alarm) {
    if (index >= m_modules.size() || alarm < 0 || alarm >= ALARM_VIEW_ALARMS)
        return false;
    const MonitorAckState before = m_modules[index].state[alarm];
    const MonitorAckState after = MonitorAckStateAcknowledged(before);
    if (after == before)
        return false;
    SetState(index, alarm, after);
    TellUpdated(index);
    return true;
}

AlarmViewWorst CAlarmView::Worst() const {
    AlarmViewWorst worst = AlarmViewWorst::Normal;
    const auto raise = [&worst](AlarmViewWorst level) {
        if (static_cast<int>(level) > static_cast<int>(worst))
            worst = level;
    };
    for (const CAlarmViewModule& module : m_modules) {
        if (!module.answering)
            raise(AlarmViewWorst::NotAnswering);
        for (MonitorAckState state : module.state) {
            if (state == MonitorAckState::Acknowledged)
                raise(AlarmViewWorst::Acknowledged);
            else if (MonitorAckStateShown(state))
                raise(AlarmViewWorst::Unacknowledged);
        }
    }
    return worst;
}

void CAlarmView::AddObserver(CAlarmViewObserver& observer) {
    m_observers.push_back(&observer);
}

void CAlarmView::SetState(std::size_t index, int alarm, MonitorAckState after) {
    CAlarmViewModule& module = m_modules[index];
    const MonitorAckState before = module.state[alarm];
    if (before == after)
        return;
    module.state[alarm] = after;
    const CAlarmViewChange change{index, alarm, before, after};
    for (CAlarmViewObserver* observer : m_observers)
        observer->OnAlarmStateChanged(change);
}

void CAlarmView::TellUpdated(std::size_t index) {
    for (CAlarmViewObserver* observer : m_observers)
        observer->OnModuleUpdated(index);
}

void CAlarmViewFeed::OnRunStarted(const CMonitorRecord& rec) {
    if (m_view.ModuleCount() == 1 && m_view.Module(0).address != rec.m_nAddress)
        m_view.SetModules({{rec.m_nAddress, m_view.Module(0).name}});
    m_view.StartRun();
}

void CAlarmViewFeed::OnTick(const CMonitorRecord& rec, const MonitorTickReport& report) {
    m_view.TakeTick(0, rec, report);
}

void CAlarmViewFeed::OnModuleTick(std::size_t index, const CMonitorRecord& rec,
                                  const MonitorTickReport& report) {
    m_view.TakeTick(index, rec, report);
}

void CAlarmViewFeed::OnModuleAnswering(std::size_t index, bool answering) {
    m_view.SetAnswering(index, answering);
}

std::string AlarmViewModuleTitle(const CAlarmViewModule& module) {
    std::string title = "Module " + std::to_string(module.address);
    if (!module.name.empty())
        title += " (" + module.name + ")";
    return title;
}

const char* AlarmViewAlarmName(int alarm) {
    return alarm == ALARM_VIEW_DISK ? "free disk space" : "temperature";
}

std::string AlarmViewModuleLine(const CAlarmViewModule& module) {
    std::string line = AlarmViewModuleTitle(module) + ": ";
    if (!module.hasReading)
        line += "no reading yet";
    else if (!module.readOk)
        line += "read failed (code " + std::to_string(module.readStatus) + ")";
    else
        line += std::to_string(module.temperature) + " C";
    if (module.hasReading)
        line += module.diskOk ? ", " + std::to_string(module.freePct) + " % free"
                              : ", free space not measured";
    for (int alarm = 0; alarm < ALARM_VIEW_ALARMS; ++alarm) {
        if (!MonitorAckStateShown(module.state[alarm]))
            continue;
        line += std::string("; ") + AlarmViewAlarmName(alarm) + " " +
                MonitorAckStateText(module.state[alarm]);
    }
    return line;
}
