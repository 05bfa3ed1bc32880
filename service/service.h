// norvak-monitord's run: the monitor over the console window, its event log, and the stop
// signals.
#pragma once

#include "monitor/monitor.h"
#include "runtime/disk.h"
#include "runtime/metrics.h"
#include "runtime/options.h"
#include "service/consolewindow.h"
#include "service/eventlog.h"
#include "service/notify.h"

#include <optional>

// Exit status when the run could not start.
constexpr int SERVICE_START_FAILED_EXIT = 1;

class CMonitorService {
public:
    // The record takes its defaults and then the presets of `options`; the monitor its
    // alarm rules; the log's lines go to `sink` (standard output when none is given). Needs the
    // application object.
    explicit CMonitorService(const MonitorOptions& options, CEventLog::Sink sink = nullptr);

    CConsoleWindow m_wnd;
    CSystemDrive m_drive;
    CMonitor m_monitor;
    CEventLog m_log;
    CServiceNotify m_notify;
    // The metrics file's writer, when the options name one; its failures go to the log.
    std::optional<CMetricsWriter> m_metrics;

    // Starts the run at once, as a press of Active, and keeps it until a stop signal; then the
    // teardown closes the port. 0 after a run, SERVICE_START_FAILED_EXIT when it could not
    // start (the error is on standard error). More listeners may be added before. Without
    // `catchStopSignals` only RequestStop ends the run (the Windows service manager's stop).
    int Run(bool catchStopSignals = true);
    // Logs the stop request `name` and ends the run, or says the teardown is under way. Called
    // from the event loop.
    void RequestStop(const char* name);
};
