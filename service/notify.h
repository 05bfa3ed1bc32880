// The service's reports to systemd (Type=notify): ready once the run has started, the latest
// reading as the status `systemctl status` shows, a watchdog ping after each tick, and the
// stop. Without NOTIFY_SOCKET (not started by systemd, or on Windows) it sends nothing.
#pragma once

#include "monitor/listener.h"
#include "service/logpriority.h"
#include "service/notifysocket.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// How long the end of the run waits for room on the notify socket for a STOPPING=1 still owed.
constexpr int NOTIFY_STOP_WAIT_MS = 1000;

// What `systemctl status` shows after a tick: "45 C, 28 % free, outputs 1 0", or the fault,
// "read failed (code 6), 28 % free, outputs 1 0".
std::string NotifyReadingStatus(const CMonitorRecord& rec, const MonitorTickReport& report);

// True when systemd wants watchdog pings from process `self`: WATCHDOG_USEC (`usec`) a
// positive number of microseconds and WATCHDOG_PID (`pid`), when set, `self`.
bool NotifyWatchdogWanted(const char* usec, const char* pid, long self);

// What `systemctl status` shows for a line of several modules: "40 modules: 38 answering, 2
// not; 3 alarms on" (each module's temperature and disk alarm counted).
struct NotifyModuleState {
    std::uint32_t address = 0;
    bool answering = true;
    std::uint32_t tempAlarm = 0;
    std::uint32_t diskAlarm = 0;
};
std::string NotifyLineStatus(const std::vector<NotifyModuleState>& modules);

class CServiceNotify : public CMonitorListener {
public:
    // Receives the lines about the socket (a refused address, drops and their end).
    using Log = std::function<void(LogPriority priority, const std::string& text)>;

    // Takes the socket NOTIFY_SOCKET names and reads whether systemd expects watchdog pings.
    explicit CServiceNotify(Log log = nullptr);

    void OnRunStarted(const CMonitorRecord& rec) override;
    void OnStartFailed(ModuleStatus status, const std::string& message) override;
    void OnTick(const CMonitorRecord& rec, const MonitorTickReport& report) override;
    // Says the stop, waiting up to NOTIFY_STOP_WAIT_MS for room when STOPPING=1 is still owed.
    void OnRunStopped(const CMonitorRecord& rec) override;

    // After a pass over a line of several modules: `status` as what `systemctl status` shows,
    // and the watchdog's ping.
    void OnLineTick(const std::string& status);

    // The watchdog's ping alone, within a pass too long to wait for (a line of many modules).
    void Ping();

    // Tells systemd the service is stopping (`why`: the signal), so a stop that did not come
    // from systemd shows as one; once per run.
    void Stopping(const std::string& why);

    // Messages dropped so far (the socket full or refusing them).
    std::size_t Dropped() const { return m_nDroppedTotal; }

private:
    // Sends `owed` (an assignment that must get through: READY=1, STOPPING=1) and `state`
    // in one message, after what earlier drops still owe; a message that cannot be sent at
    // once is dropped, and `owed` kept for the next one.
    void Send(const std::string& owed, const std::string& state, int waitMs = 0);
    void Dropped(NotifySend sent, int error);
    void Delivered();

    Log m_log;
    CNotifySocket m_socket;
    bool m_bWatchdog = false;
    bool m_bStopping = false;
    std::string m_owed;
    std::size_t m_nDropping = 0; // since the last message that got through
    std::size_t m_nDroppedTotal = 0;
};
