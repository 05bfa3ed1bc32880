// norvak-monitord's run.
#include "service/service.h"

#include "monitor/linerun.h"
#include "monitor/starterror.h"
#include "runtime/stopsignals.h"
#include "service/logwriter.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

// The log's way out when the caller gives none: standard output, with the priority prefix.
CEventLog::Sink StandardOutput() {
    return [](const std::string& line) { LogWritePrefixedLine(stdout, line); };
}

std::string Seconds(std::uint64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
}

} // namespace

std::string ServiceModulePrefix(const MonitorModuleSettings& settings, std::size_t count) {
    if (count <= 1)
        return {};
    std::string prefix = "module " + std::to_string(settings.address);
    if (!settings.name.empty())
        prefix += " (" + settings.name + ")";
    return prefix + ": ";
}

CMonitorService::CMonitorService(const MonitorOptions& options, MonitorLineSettings line,
                                 CEventLog::Sink sink)
    : m_sink(sink ? std::move(sink) : StandardOutput()), m_run(m_drive),
      m_log(m_sink, options.logReadings),
      m_notify(
          [this](LogPriority priority, const std::string& text) { m_log.Write(priority, text); }),
      m_line(std::move(line)), m_bLogReadings(options.logReadings) {
    m_run.AddListener(*this);
    if (!options.metricsFile.empty()) {
        m_metrics.emplace(options.metricsFile, [this](bool failing, const std::string& text) {
            // A fault at error, its end at warning, as every other fault of the run.
            m_log.Write(failing ? LogPriority::Error : LogPriority::Warning, text);
        });
        m_metrics->SetModuleCount(m_line.modules.size());
        m_run.AddListener(*m_metrics);
    }
    if (!options.historyFile.empty()) {
        m_history.emplace(options.historyFile, MonitorHistoryKeepDays(options),
                          m_line.modules.size(), [this](bool failing, const std::string& text) {
                              m_log.Write(failing ? LogPriority::Error : LogPriority::Warning,
                                          text);
                          });
    }
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(static_cast<int>(LINE_PERIOD_MS));
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Pass(); });
}

void CMonitorService::AddListener(CMonitorListener& listener) {
    m_listeners.push_back(&listener);
}

void CMonitorService::RequestStop(const char* name) {
    if (m_bRunning) {
        m_log.Write(LogPriority::Notice, std::string("stopping on ") + name);
        m_notify.Stopping(name);
        m_bRunning = false;
        m_timer.stop();
        QCoreApplication::quit();
    } else if (!m_bStopRequested) {
        // Before the start has done its clear: the run ends as soon as it has.
        m_log.Write(LogPriority::Notice, std::string("stopping on ") + name);
        m_notify.Stopping(name);
    } else {
        // The teardown runs to its end whatever comes: the port is always closed.
        m_log.Write(LogPriority::Notice,
                    std::string(name) + " during the stop: the port is closed first");
    }
    m_bStopRequested = true;
}

int CMonitorService::Run(bool catchStopSignals) {
    std::string error;
    const bool caught = !catchStopSignals ||
                        CatchStopSignals([this](const char* name) { RequestStop(name); }, error);
    if (!caught) {
        LogWriteLine(stderr, LogPriority::Error, "cannot catch the stop signals: " + error);
        return SERVICE_START_FAILED_EXIT;
    }
    if (!Start())
        return SERVICE_START_FAILED_EXIT;
    // A stop that came during the start is dispatched by the loop and ends it at once.
    m_clock.start();
    m_timer.start();
    QCoreApplication::exec();
    TearDown();
    return 0;
}

bool CMonitorService::Start() {
    ModuleStatus status = m_run.Open(m_line);
    if (status != MODULE_OK) {
        StartFailed(status, MonitorOpenErrorLine(status) + "\n" +
                                MonitorStartErrorDetail(status, m_line.comPort));
        return false;
    }
    QThread::msleep(MONITOR_OPEN_TO_CLEAR_PAUSE_MS);
    if (!m_run.ClearAll()) {
        // Nothing on the line answered: a wrong port, baud rate or address, or no module.
        status = m_run.ClearStatus(0);
        m_run.Stop();
        StartFailed(status, MonitorClearErrorLine(status) + "\n" +
                                MonitorStartErrorDetail(status, m_line.comPort));
        return false;
    }
    const std::size_t count = m_run.ModuleCount();
    for (std::size_t i = 0; i < count; ++i) {
        auto log = std::make_unique<CEventLog>(m_sink, m_bLogReadings);
        log->SetPrefix(ServiceModulePrefix(m_run.Settings(i), count));
        const ModuleStatus clear = m_run.ClearStatus(i);
        // A module that got the clear but did not confirm it, or was silent while others
        // answered: its outputs are sent at its first read.
        if (clear != MODULE_OK)
            log->OnClearUnconfirmed(clear);
        log->OnRunStarted(m_run.Record(i));
        m_moduleLogs.push_back(std::move(log));
    }
    m_bRunning = !m_bStopRequested;
    m_notify.OnRunStarted(m_run.Record(0));
    for (CMonitorListener* listener : m_listeners)
        listener->OnRunStarted(m_run.Record(0));
    if (m_metrics)
        m_metrics->LineStarted(m_run);
    if (m_bStopRequested)
        QCoreApplication::quit();
    return true;
}

void CMonitorService::StartFailed(ModuleStatus status, const std::string& message) {
    // Nobody is there to close a box: its text is the error, a line for each of its lines.
    std::string::size_type begin = 0;
    while (begin <= message.size()) {
        const std::string::size_type end = std::min(message.find('\n', begin), message.size());
        if (end > begin && m_pErrorLog != nullptr)
            m_pErrorLog->Write(LogPriority::Error, message.substr(begin, end - begin));
        else if (end > begin)
            LogWriteLine(stderr, LogPriority::Error, message.substr(begin, end - begin));
        begin = end + 1;
    }
    m_notify.OnStartFailed(status, message);
    for (CMonitorListener* listener : m_listeners)
        listener->OnStartFailed(status, message);
}

void CMonitorService::Pass() {
    if (!m_bRunning)
        return;
    const std::int64_t startMs = m_clock.elapsed();
    if (m_lastPassStartMs >= 0)
        m_periodSeconds = static_cast<double>(startMs - m_lastPassStartMs) / 1000.0;
    m_lastPassStartMs = startMs;
    m_run.Tick(static_cast<std::uint64_t>(startMs));
    const auto passMs = static_cast<std::uint64_t>(m_clock.elapsed() - startMs);

    const std::size_t count = m_run.ModuleCount();
    if (count > 1) {
        std::vector<NotifyModuleState> states;
        for (std::size_t i = 0; i < count; ++i) {
            const CMonitorRecord& rec = m_run.Record(i);
            states.push_back(
                {rec.m_nAddress, m_run.Answering(i), rec.m_nTempAlarm, rec.m_nDiskAlarm});
        }
        m_notify.OnLineTick(NotifyLineStatus(states));
        m_lastPingMs = m_clock.elapsed();
        NoteOverrun(passMs);
    }
    if (m_metrics)
        m_metrics->WriteLine(m_periodSeconds);
}

void CMonitorService::OnModuleTick(std::size_t index, const CMonitorRecord& rec,
                                   const MonitorTickReport& report) {
    m_moduleLogs[index]->OnTick(rec, report);
    if (m_run.ModuleCount() == 1) {
        m_notify.OnTick(rec, report);
    } else if (m_clock.elapsed() - m_lastPingMs >= static_cast<std::int64_t>(LINE_PERIOD_MS)) {
        // A pass over a slow line of many modules may outlast the watchdog's time: each
        // module read is a sign of life too.
        m_notify.Ping();
        m_lastPingMs = m_clock.elapsed();
    }
    if (m_history)
        m_history->ModuleTick(m_run.Settings(index).name, rec, report);
}

void CMonitorService::OnModuleAnswering(std::size_t index, bool answering) {
    m_moduleLogs[index]->LogAnswering(answering);
}

void CMonitorService::NoteOverrun(std::uint64_t passMs) {
    const bool over = passMs > LINE_PERIOD_MS;
    m_nOverrunPasses = over ? m_nOverrunPasses + 1 : 0;
    m_nFittingPasses = over ? 0 : m_nFittingPasses + 1;
    if (!m_bOverrunTold && m_nOverrunPasses >= SERVICE_OVERRUN_PASSES) {
        m_bOverrunTold = true;
        const std::uint32_t exchanges = m_run.LastTickExchanges();
        const std::uint64_t each = exchanges == 0 ? 0 : passMs / exchanges;
        m_log.Write(LogPriority::Warning,
                    "the line cannot read every module each second: a pass over " +
                        std::to_string(m_run.ModuleCount()) + " modules takes " + Seconds(passMs) +
                        " (" + std::to_string(exchanges) + " exchanges, " + std::to_string(each) +
                        " ms each), so each is read as often as the line "
                        "allows; a higher baud rate, fewer modules per line, or a USB "
                        "adapter's lower latency timer "
                        "(/sys/bus/usb-serial/devices/ttyUSB*/latency_timer, 16 ms by default) "
                        "helps");
    } else if (m_bOverrunTold && m_nFittingPasses >= SERVICE_OVERRUN_PASSES) {
        m_bOverrunTold = false;
        m_log.Write(LogPriority::Notice, "the line reads every module each second again");
    }
}

void CMonitorService::TearDown() {
    m_timer.stop();
    m_run.Stop();
    for (std::size_t i = 0; i < m_moduleLogs.size(); ++i)
        m_moduleLogs[i]->OnRunStopped(m_run.Record(i));
    m_notify.OnRunStopped(m_run.Record(0));
    for (CMonitorListener* listener : m_listeners)
        listener->OnRunStopped(m_run.Record(0));
    if (m_metrics)
        m_metrics->LineStopped(m_run, m_periodSeconds);
}
