// norvak-monitord's run: every module of one line read once a period from a timer under the
// event loop, told to the event log, systemd, the metrics and the history file; no window.
#pragma once

#include "monitor/linerun.h"
#include "monitor/listener.h"
#include "monitor/modulesettings.h"
#include "runtime/disk.h"
#include "runtime/history.h"
#include "runtime/metrics.h"
#include "runtime/options.h"
#include "service/eventlog.h"
#include "service/notify.h"

#include <QElapsedTimer>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Exit status when the run could not start.
constexpr int SERVICE_START_FAILED_EXIT = 1;
// A line whose passes outlast the period this many times in a row is told as too slow, and as
// fitting again after as many passes that fit.
constexpr unsigned SERVICE_OVERRUN_PASSES = 3;

// The log prefix of module `settings` on a line of `count` modules: none for one module,
// else "module 5: " or "module 5 (Kiln 2): ".
std::string ServiceModulePrefix(const MonitorModuleSettings& settings, std::size_t count);

class CMonitorService : public CLineListener {
    // Where every log line goes; first, as the logs below are made with it.
    CEventLog::Sink m_sink;

public:
    // Watches `line`; the options give the log's readings switch, the metrics and the history
    // file; the log's lines go to `sink` (standard output when none is given). Needs the
    // application object.
    CMonitorService(const MonitorOptions& options, MonitorLineSettings line,
                    CEventLog::Sink sink = nullptr);

    CSystemDrive m_drive;
    CLineRun m_run;
    // The service's own lines (stop requests, the notify socket, the metrics file, the line).
    CEventLog m_log;
    CServiceNotify m_notify;
    // The metrics file's writer, when the options name one; its failures go to the log.
    std::optional<CMetricsWriter> m_metrics;
    // The history file's writer, when the options name one; its failures go to the log.
    std::optional<CHistoryWriter> m_history;
    // Where start errors go instead of standard error when set (the Windows service, which has
    // no console).
    CEventLog* m_pErrorLog = nullptr;

    // Adds `listener`, told of the start (OnRunStarted, OnStartFailed) and the stop with the
    // first module's record; it must outlive the service.
    void AddListener(CMonitorListener& listener);

    // Opens the port, clears every module and reads the line every period until a stop
    // signal; then closes the port. 0 after a run, SERVICE_START_FAILED_EXIT when it could not
    // start (the error is on standard error). Without `catchStopSignals` only RequestStop ends
    // the run (the Windows service manager's stop).
    int Run(bool catchStopSignals = true);
    // Logs the stop request `name` and ends the run. Called from the event loop.
    void RequestStop(const char* name);
    // True from the start's clear until a stop is requested.
    bool IsRunning() const { return m_bRunning; }

private:
    void OnModuleTick(std::size_t index, const CMonitorRecord& rec,
                      const MonitorTickReport& report) override;
    void OnModuleAnswering(std::size_t index, bool answering) override;

    // The open and the clear; false after the error was told.
    bool Start();
    // Tells a failed start: the message's lines at error, and the listeners.
    void StartFailed(ModuleStatus status, const std::string& message);
    // One pass over the line, then what it did told as a whole.
    void Pass();
    // Warns once when the passes outlast the period, and says when they fit again.
    void NoteOverrun(std::uint64_t passMs);
    // The port closed, every module's stop told.
    void TearDown();

    MonitorLineSettings m_line;
    bool m_bLogReadings;
    std::vector<std::unique_ptr<CEventLog>> m_moduleLogs;
    std::vector<CMonitorListener*> m_listeners;
    QTimer m_timer;
    QElapsedTimer m_clock;
    bool m_bRunning = false;
    bool m_bStopRequested = false;
    std::int64_t m_lastPassStartMs = -1;
    std::int64_t m_lastPingMs = 0;
    double m_periodSeconds = 0;
    unsigned m_nOverrunPasses = 0;
    unsigned m_nFittingPasses = 0;
    bool m_bOverrunTold = false;
};
