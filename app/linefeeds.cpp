// What a dialog's run of several modules tells the metrics file.
#include "app/linefeeds.h"

namespace {

// The dialog reads the line once a timer period.
constexpr double DIALOG_LINE_PERIOD_S = MONITOR_TIMER_PERIOD_MS / 1000.0;

} // namespace

CLineMetricsFeed::CLineMetricsFeed(CMetricsWriter& writer, const CMonitor& monitor)
    : m_writer(writer), m_monitor(monitor) {
    m_writer.SetModuleCount(m_monitor.ModuleCount());
}

void CLineMetricsFeed::OnRunStarted(const CMonitorRecord& /*rec*/) {
    m_writer.LineStarted(m_monitor.LineRun());
}

void CLineMetricsFeed::OnLinePeriod() {
    m_writer.WriteLine(DIALOG_LINE_PERIOD_S);
}

void CLineMetricsFeed::OnRunStopped(const CMonitorRecord& /*rec*/) {
    m_writer.LineStopped(m_monitor.LineRun(), DIALOG_LINE_PERIOD_S);
}

void CLineHistoryFeed::OnModuleTick(std::size_t index, const CMonitorRecord& rec,
                                    const MonitorTickReport& report) {
    m_writer.ModuleTick(m_monitor.LineRun().Settings(index).name, rec, report);
}
