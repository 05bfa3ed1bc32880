// What a dialog's run of several modules tells the metrics file: the same as the service's.
#pragma once

#include "app/monitor.h"
#include "runtime/metrics.h"

// Feeds every module of the monitor's line into the metrics writer, one file per period.
class CLineMetricsFeed : public CMonitorListener, public CLineListener {
public:
    // Both must outlive the feed; the writer is set to the line's modules.
    CLineMetricsFeed(CMetricsWriter& writer, const CMonitor& monitor);

    void OnRunStarted(const CMonitorRecord& rec) override;
    void OnModuleTick(std::size_t index, const CMonitorRecord& rec,
                      const MonitorTickReport& report) override;
    void OnModuleAnswering(std::size_t index, bool answering) override;
    void OnLinePeriod() override;
    void OnRunStopped(const CMonitorRecord& rec) override;

private:
    CMetricsWriter& m_writer;
    const CMonitor& m_monitor;
};
