// norvak-monitord's run.
#include "service/service.h"

#include "runtime/stopsignals.h"
#include "service/logwriter.h"

#include <cstdio>

CMonitorService::CMonitorService(const MonitorOptions& options)
    : m_monitor(m_wnd, m_drive),
      m_log([](const std::string& line) { LogWritePrefixedLine(stdout, line); },
            options.logReadings) {
    m_wnd.m_pMonitor = &m_monitor;
    m_monitor.AddListener(m_log);
    m_monitor.AddListener(m_notify);
    m_monitor.InitRecord();
    MonitorApplyOptions(options, m_monitor.m_rec);
    m_monitor.m_rules = options.alarmRules;
    m_monitor.Show();
}

int CMonitorService::Run() {
    std::string error;
    const bool caught = CatchStopSignals(
        [this](const char* name) {
            if (m_monitor.IsRunning()) {
                m_log.Write(LogPriority::Notice, std::string("stopping on ") + name);
                m_notify.Stopping(name);
                m_monitor.RequestStop();
            } else if (m_monitor.IsInActive()) {
                // The teardown runs to its end whatever comes: the port is always closed.
                m_log.Write(LogPriority::Notice,
                            std::string(name) + " during the stop: the port is closed first");
            }
        },
        error);
    if (!caught) {
        LogWriteLine(stderr, LogPriority::Error, "cannot catch the stop signals: " + error);
        return SERVICE_START_FAILED_EXIT;
    }
    m_monitor.OnActive();
    return m_monitor.RunStarted() ? 0 : SERVICE_START_FAILED_EXIT;
}
