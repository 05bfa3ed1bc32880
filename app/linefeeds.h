// What a dialog's run of several modules tells the metrics and the history file: the same as
// the service's.
#pragma once

#include "app/monitor.h"
#include "runtime/history.h"
#include "runtime/metrics.h"

// Tells the metrics writer of a dialog's run of several modules when it starts, ends a period
// and stops; the writer takes the modules' reads from the line itself.
class CLineMetricsFeed : public CMonitorListener {
public:
    // Both must outlive the feed; the writer is set to the line's modules.
    CLineMetricsFeed(CMetricsWriter& writer, const CMonitor& monitor);

    void OnRunStarted(const CMonitorRecord& rec) override;
    void OnLinePeriod() override;
    void OnRunStopped(const CMonitorRecord& rec) override;

private:
    CMetricsWriter& m_writer;
    const CMonitor& m_monitor;
};

// Feeds every module's readings of the monitor's line into the history file, with its name.
class CLineHistoryFeed : public CLineListener {
public:
    // Both must outlive the feed.
    CLineHistoryFeed(CHistoryWriter& writer, const CMonitor& monitor)
        : m_writer(writer), m_monitor(monitor) {}

    void OnModuleTick(std::size_t index, const CMonitorRecord& rec,
                      const MonitorTickReport& report) override;

private:
    CHistoryWriter& m_writer;
    const CMonitor& m_monitor;
};
