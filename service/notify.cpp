// The service's reports to systemd, through a notify socket of our own that never blocks.
#include "service/notify.h"

#include "monitor/listener.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// `a` and `b`, each lines of NAME=VALUE or empty, as one message.
std::string Joined(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty())
        return a + b;
    return a + "\n" + b;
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

bool NotifyWatchdogWanted(const char* usec, const char* pid, long self) {
    const auto number = [](const char* text, unsigned long long& value) {
        if (text == nullptr || *text < '0' || *text > '9')
            return false;
        char* end = nullptr;
        errno = 0;
        value = std::strtoull(text, &end, 10);
        return errno == 0 && *end == '\0';
    };
    unsigned long long interval = 0;
    if (!number(usec, interval) || interval == 0)
        return false;
    // Set by a parent for itself, and passed on to us by mistake: not ours to answer.
    unsigned long long owner = 0;
    if (pid != nullptr && (!number(pid, owner) || owner != static_cast<unsigned long long>(self)))
        return false;
    return true;
}

std::string NotifyLineStatus(const std::vector<NotifyModuleState>& modules) {
    std::size_t answering = 0;
    std::size_t alarms = 0;
    for (const NotifyModuleState& m : modules) {
        answering += m.answering ? 1 : 0;
        alarms += (m.tempAlarm != 0 ? 1 : 0) + (m.diskAlarm != 0 ? 1 : 0);
    }
    return std::to_string(modules.size()) + " modules: " + std::to_string(answering) +
           " answering, " + std::to_string(modules.size() - answering) + " not; " +
           std::to_string(alarms) + (alarms == 1 ? " alarm on" : " alarms on");
}

CServiceNotify::CServiceNotify(Log log)
    : m_log(std::move(log)), m_socket(std::getenv("NOTIFY_SOCKET")) {
    if (!m_socket.Error().empty() && m_log)
        m_log(LogPriority::Warning, "NOTIFY_SOCKET=" + m_socket.Address() + ": " +
                                        m_socket.Error() + "; systemd is told nothing");
#ifndef _WIN32
    m_bWatchdog = NotifyWatchdogWanted(std::getenv("WATCHDOG_USEC"), std::getenv("WATCHDOG_PID"),
                                       static_cast<long>(::getpid()));
#endif
}

void CServiceNotify::OnRunStarted(const CMonitorRecord& rec) {
    m_bStopping = false;
    m_owed.clear();
    Send("READY=1", "STATUS=run started on COM " + std::to_string(rec.m_nComPort) + " (" +
                        ModuleDeviceName(static_cast<std::int32_t>(rec.m_nComPort)) +
                        "), no reading yet");
}

void CServiceNotify::OnStartFailed(ModuleStatus /*status*/, const std::string& message) {
    Send({}, "STATUS=start failed: " + OneLine(message));
}

void CServiceNotify::OnTick(const CMonitorRecord& rec, const MonitorTickReport& report) {
    if (!report.read)
        return;
    std::string state = "STATUS=" + NotifyReadingStatus(rec, report);
    // A tick that came back is the sign of life; one that hangs sends nothing.
    if (m_bWatchdog)
        state += "\nWATCHDOG=1";
    Send({}, state);
}

void CServiceNotify::OnLineTick(const std::string& status) {
    std::string state = "STATUS=" + OneLine(status);
    if (m_bWatchdog)
        state += "\nWATCHDOG=1";
    Send({}, state);
}

void CServiceNotify::Ping() {
    if (m_bWatchdog)
        Send({}, "WATCHDOG=1");
}

void CServiceNotify::Stopping(const std::string& why) {
    if (m_bStopping)
        return;
    m_bStopping = true;
    Send("STOPPING=1", "STATUS=stopping on " + why + ": the teardown closes the port");
}

void CServiceNotify::OnRunStopped(const CMonitorRecord& /*rec*/) {
    if (!m_bStopping) {
        m_bStopping = true;
        Send("STOPPING=1", {});
    }
    // The port is closed: a short wait for room holds up no monitoring now.
    Send({}, "STATUS=run stopped, the port closed", NOTIFY_STOP_WAIT_MS);
}

void CServiceNotify::Send(const std::string& owed, const std::string& state, int waitMs) {
    if (!m_socket.Enabled())
        return;
    m_owed = Joined(m_owed, owed);
    int error = 0;
    const NotifySend sent =
        m_socket.SendWithin(Joined(m_owed, state), m_owed.empty() ? 0 : waitMs, &error);
    if (sent == NotifySend::Sent) {
        m_owed.clear();
        Delivered();
    } else {
        Dropped(sent, error);
    }
}

void CServiceNotify::Dropped(NotifySend sent, int error) {
    ++m_nDroppedTotal;
    if (m_nDropping++ > 0 || !m_log)
        return;
    const std::string why =
        sent == NotifySend::Full ? "full, systemd is not reading it" : std::strerror(error);
    m_log(LogPriority::Warning, "notify socket " + m_socket.Address() + ": " + why +
                                    "; its messages are dropped until it takes them again (" +
                                    std::to_string(m_nDroppedTotal) + " dropped so far)");
}

void CServiceNotify::Delivered() {
    if (m_nDropping == 0)
        return;
    if (m_log)
        m_log(LogPriority::Notice, "notify socket " + m_socket.Address() +
                                       " takes messages again: " + std::to_string(m_nDropping) +
                                       " dropped meanwhile");
    m_nDropping = 0;
}
