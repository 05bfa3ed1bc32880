// The service's reports to systemd, through libsystemd's sd_notify on Linux.
#include "service/notify.h"

#include "monitor/monitor.h"

#ifdef NORVAK_HAVE_SD_NOTIFY
#include <systemd/sd-daemon.h>
#endif

#include <cstdint>

namespace {

// Sends `state` (lines of NAME=VALUE). A failure is ignored: the monitoring goes on, and a
// watchdog that misses its pings restarts the service.
void Notify(const std::string& state) {
#ifdef NORVAK_HAVE_SD_NOTIFY
    sd_notify(0, state.c_str());
#else
    (void)state;
#endif
}

// One line: a status text with a line break would end the STATUS= assignment.
std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return text;
}

} // namespace

std::string NotifyReadingStatus(const CMonitorRecord& rec, const MonitorTickReport& report) {
    std::string text;
    if (report.readStatus != MODULE_OK)
        text = "read failed (code " + std::to_string(report.readStatus) + ")";
    else
        text = std::to_string(rec.m_nTemperature) + " C";
    return text + ", " + std::to_string(rec.m_dwFreeDiskPct) + " % free, outputs " +
           std::to_string(rec.m_nTempAlarm) + " " + std::to_string(rec.m_nDiskAlarm);
}

CServiceNotify::CServiceNotify() {
#ifdef NORVAK_HAVE_SD_NOTIFY
    std::uint64_t usec = 0;
    m_bWatchdog = sd_watchdog_enabled(0, &usec) > 0;
#endif
}

void CServiceNotify::OnRunStarted(const CMonitorRecord& rec) {
    m_bStopping = false;
    Notify("READY=1\nSTATUS=run started on COM " + std::to_string(rec.m_nComPort) + " (" +
           ModuleDeviceName(static_cast<std::int32_t>(rec.m_nComPort)) + "), no reading yet");
}

void CServiceNotify::OnStartFailed(ModuleStatus /*status*/, const std::string& message) {
    Notify("STATUS=start failed: " + OneLine(message));
}

void CServiceNotify::OnTick(const CMonitorRecord& rec, const MonitorTickReport& report) {
    if (!report.read)
        return;
    std::string state = "STATUS=" + NotifyReadingStatus(rec, report);
    // A tick that came back is the sign of life; one that hangs sends nothing.
    if (m_bWatchdog)
        state += "\nWATCHDOG=1";
    Notify(state);
}

void CServiceNotify::Stopping(const std::string& why) {
    if (m_bStopping)
        return;
    m_bStopping = true;
    Notify("STOPPING=1\nSTATUS=stopping on " + why + ": the teardown closes the port");
}

void CServiceNotify::OnRunStopped(const CMonitorRecord& /*rec*/) {
    if (!m_bStopping) {
        m_bStopping = true;
        Notify("STOPPING=1");
    }
    Notify("STATUS=run stopped, the port closed");
}
