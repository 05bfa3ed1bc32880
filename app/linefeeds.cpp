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
    const CLineRun& run = m_monitor.LineRun();
    for (std::size_t i = 0; i < run.ModuleCount(); ++i)
        m_writer.ModuleStarted(i, run.Record(i), run.Settings(i).name);
    m_writer.WriteLine(0);
}

void CLineMetricsFeed::OnModuleTick(std::size_t index, const CMonitorRecord& rec,
                                    const MonitorTickReport& report) {
    m_writer.ModuleTick(index, rec, report);
}

void CLineMetricsFeed::OnModuleAnswering(std::size_t index, bool answering) {
    m_writer.ModuleAnswering(index, answering);
}

void CLineMetricsFeed::OnLinePeriod() {
    m_writer.WriteLine(DIALOG_LINE_PERIOD_S);
}

void CLineMetricsFeed::OnRunStopped(const CMonitorRecord& /*rec*/) {
    const CLineRun& run = m_monitor.LineRun();
    for (std::size_t i = 0; i < run.ModuleCount(); ++i)
        m_writer.ModuleStopped(i, run.Record(i));
    m_writer.WriteLine(DIALOG_LINE_PERIOD_S);
}
