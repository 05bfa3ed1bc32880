// What the trend window is fed.
#include "app/trendfeed.h"

#include "runtime/history_read.h"

#include <QDateTime>

CTrendFeed::CTrendFeed(CTrendWindow& window, const CMonitor& monitor, CAlarmView& view)
    : m_window(window), m_monitor(monitor), m_view(view) {
    m_view.AddObserver(*this);
    OnModulesChanged();
}

void CTrendFeed::OnModulesChanged() {
    std::vector<TrendModuleInfo> modules;
    for (std::size_t i = 0; i < m_view.ModuleCount(); ++i)
        modules.push_back(TrendModuleInfoOf(m_view.Module(i)));
    m_window.SetModules(modules);
    m_firstLiveMs.assign(modules.size(), 0);
    for (std::size_t i = 0; i < m_view.ModuleCount(); ++i)
        OnModuleUpdated(i);
}

void CTrendFeed::OnModuleUpdated(std::size_t index) {
    if (index < m_view.ModuleCount())
        m_window.SetModuleRow(index, TrendModuleRowOf(m_view.Module(index)));
}

void CTrendFeed::OnTick(const CMonitorRecord& rec, const MonitorTickReport& report) {
    Take(0, rec, report);
}

void CTrendFeed::OnModuleTick(std::size_t index, const CMonitorRecord& rec,
                              const MonitorTickReport& report) {
    Take(index, rec, report);
}

void CTrendFeed::Take(std::size_t index, const CMonitorRecord& rec,
                      const MonitorTickReport& report) {
    if (index >= m_firstLiveMs.size() || !report.read)
        return;
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    if (m_firstLiveMs[index] == 0)
        m_firstLiveMs[index] = now;
    const MonitorAlarmRules& rules =
        m_monitor.InLineMode() ? m_monitor.LineRun().Settings(index).rules : m_monitor.m_rules;
    TrendLimits limits;
    limits.maxTemp = rec.m_nMaxTemp;
    limits.tempDeadband = rules.tempDeadband;
    limits.minFree = rec.m_dwMinFreeDiskPct;
    limits.diskDeadband = rules.diskDeadband;
    m_window.SetLimits(index, limits);
    m_window.AddReading(index, TrendReadingOfTick(rec, report, now));
}

std::size_t CTrendFeed::FillFromHistory(const std::string& path, std::int64_t nowMs,
                                        std::int64_t spanMs) {
    if (m_bFilled || path.empty())
        return 0;
    m_bFilled = true;
    const HistoryReadResult read = HistoryReadSince(path, nowMs - spanMs, nowMs);
    std::size_t added = 0;
    for (const HistoryRow& row : read.rows) {
        for (std::size_t i = 0; i < m_view.ModuleCount(); ++i) {
            if (m_view.Module(i).address != row.address)
                continue;
            // What this run read is in the window already.
            if (m_firstLiveMs[i] != 0 && row.timeMs >= m_firstLiveMs[i])
                break;
            TrendReading r;
            r.timeMs = row.timeMs;
            r.temperature = row.temperature;
            r.freePct = row.freePct;
            r.tempAlarm = row.tempAlarm.value_or(0) != 0;
            r.diskAlarm = row.diskAlarm.value_or(0) != 0;
            m_window.AddReading(i, r);
            ++added;
            break;
        }
    }
    return added;
}
