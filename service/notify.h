// The service's reports to systemd (Type=notify): ready once the run has started, the latest
// reading as the status `systemctl status` shows, a watchdog ping after each tick, and the
// stop. Without NOTIFY_SOCKET (not started by systemd, or on Windows) it sends nothing.
#pragma once

#include "monitor/listener.h"

#include <string>

// What `systemctl status` shows after a tick: "45 C, 28 % free, outputs 1 0", or the fault,
// "read failed (code 6), 28 % free, outputs 1 0".
std::string NotifyReadingStatus(const CMonitorRecord& rec, const MonitorTickReport& report);

class CServiceNotify : public CMonitorListener {
public:
    // Reads whether systemd expects watchdog pings.
    CServiceNotify();

    void OnRunStarted(const CMonitorRecord& rec) override;
    void OnStartFailed(ModuleStatus status, const std::string& message) override;
    void OnTick(const CMonitorRecord& rec, const MonitorTickReport& report) override;
    void OnRunStopped(const CMonitorRecord& rec) override;

    // Tells systemd the service is stopping (`why`: the signal), so a stop that did not come
    // from systemd shows as one; once per run.
    void Stopping(const std::string& why);

private:
    bool m_bWatchdog = false;
    bool m_bStopping = false;
};
