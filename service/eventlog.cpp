// The service's event log.
#include "service/eventlog.h"

#include "module/module.h"
#include "monitor/linerun.h"
#include "monitor/listener.h"
#include "uart/uart.h"

namespace {

// Codes that say the device itself is not there, rather than the module not answering.
bool DeviceGone(ModuleStatus status) {
    return status == UART_ERR_IO || status == UART_ERR_NO_DEVICE;
}

std::string Code(ModuleStatus status) {
    return "code " + std::to_string(status) + ": " + ModuleStatusText(status);
}

// A reading the module sent; a failed read is told by its status, not by its number.
std::string Temperature(const CMonitorRecord& rec) {
    return std::to_string(rec.m_nTemperature) + " C";
}

std::string OnOff(std::uint32_t state) {
    return state != 0 ? "on" : "off";
}

// Why the temperature alarm is `alarm` now, from the values the tick compared, so the line
// holds whatever rule decided it.
std::string TempCause(const CMonitorRecord& rec, const MonitorTickReport& report,
                      std::uint32_t alarm) {
    // A failed read always counts as over the maximum.
    if (report.readStatus != MODULE_OK)
        return "the read failed (" + std::to_string(rec.m_nTemperature) + ")";
    if (alarm != 0)
        return Temperature(rec) + " >= " + std::to_string(rec.m_nMaxTemp) + " C";
    // Off below the maximum, or below maximum - deadband with one.
    return Temperature(rec) + " < " + std::to_string(report.tempOffBelow) + " C";
}

// Why the disk alarm is `alarm` now; a failed query counts as 0 % free.
std::string DiskCause(const CMonitorRecord& rec, const MonitorTickReport& report,
                      std::uint32_t alarm) {
    if (!report.diskQueryOk)
        return "the free space query failed (" + std::to_string(rec.m_dwFreeDiskPct) + " %)";
    const std::string share = std::to_string(rec.m_dwFreeDiskPct) + " % free";
    if (alarm != 0)
        return share + " <= " + std::to_string(rec.m_dwMinFreeDiskPct) + " %";
    return share + " > " + std::to_string(report.diskOffAbove) + " %";
}

// Said once, in the start line: the start's clear has been through the adapter by then.
std::string EchoNote(std::uint32_t comPort) {
    return ModuleEchoSeen(static_cast<std::int32_t>(comPort))
               ? "; the adapter echoes what is sent (taken off)"
               : "";
}

std::string FailedReads(unsigned count) {
    return std::to_string(count) + (count == 1 ? " failed read" : " failed reads");
}

} // namespace

CEventLog::CEventLog(Sink sink, bool logReadings)
    : m_sink(std::move(sink)), m_bLogReadings(logReadings) {}

void CEventLog::Write(LogPriority priority, const std::string& text) {
    m_sink("<" + std::to_string(static_cast<int>(priority)) + ">" + m_prefix + text);
}

void CEventLog::LogAnswering(bool answering) {
    if (answering)
        Write(LogPriority::Warning, "answers again: read every period");
    else
        Write(LogPriority::Error, "not answering after " +
                                      std::to_string(LINE_NOT_ANSWERING_AFTER) +
                                      " failed reads in a row: tried again after " +
                                      std::to_string(LINE_RETRY_FIRST_MS / 1000) +
                                      " s, then at doubling intervals "
                                      "up to " +
                                      std::to_string(LINE_RETRY_LONGEST_MS / 1000) + " s");
}

void CEventLog::OnClearUnconfirmed(ModuleStatus status) {
    m_clearStatus = status;
}

void CEventLog::OnRunStarted(const CMonitorRecord& rec) {
    m_device = ModuleDeviceName(static_cast<std::int32_t>(rec.m_nComPort));
    m_readState = ReadState::Ok;
    m_nFailedReads = 0;
    m_bTempOutputUnconfirmed = false;
    m_bDiskOutputUnconfirmed = false;
    m_bDiskQueryFailing = false;
    m_nTempAlarm = rec.m_nTempAlarm;
    m_nDiskAlarm = rec.m_nDiskAlarm;
    m_nTicks = 0;
    Write(LogPriority::Notice,
          "run started: COM " + std::to_string(rec.m_nComPort) + " (" + m_device + "), " +
              std::to_string(rec.m_nBaud) + " baud, address " + std::to_string(rec.m_nAddress) +
              ", maximum temperature " + std::to_string(rec.m_nMaxTemp) +
              " C, minimum free disk space " + std::to_string(rec.m_dwMinFreeDiskPct) + " %" +
              EchoNote(rec.m_nComPort));
    // A stop leaves the outputs as they were, so this clear may end an alarm of the last run:
    // a warning, as an alarm's end is.
    if (m_clearStatus == MODULE_OK) {
        Write(LogPriority::Warning, "outputs 0 and 1 switched off (start)");
    } else {
        Write(LogPriority::Error, "outputs 0 and 1: the start's clear was not confirmed by the "
                                  "module (" +
                                      Code(m_clearStatus) +
                                      "); both are sent again at the first reading");
        m_bTempOutputUnconfirmed = true;
        m_bDiskOutputUnconfirmed = true;
    }
    m_clearStatus = MODULE_OK;
    // A stale lock file the open removed: someone's program died holding the port.
    const std::string note = ModulePortNote(static_cast<std::int32_t>(rec.m_nComPort));
    if (!note.empty())
        Write(LogPriority::Warning, m_device + ": " + note);
}

void CEventLog::OnTick(const CMonitorRecord& rec, const MonitorTickReport& report) {
    ++m_nTicks;
    if (report.read)
        LogRead(rec, report.readStatus);
    LogTempAlarm(rec, report);
    if (report.tempOutputSent)
        LogOutputCommand(0, report.tempAlarm, report.tempOutputWhy, report.tempOutputStatus,
                         m_bTempOutputUnconfirmed);
    if (report.diskQueried && report.diskQueryOk == m_bDiskQueryFailing) {
        m_bDiskQueryFailing = !report.diskQueryOk;
        if (m_bDiskQueryFailing)
            Write(LogPriority::Error, "free disk space cannot be measured (taken as 0 %)");
        else
            Write(LogPriority::Warning,
                  "free disk space measured again: " + std::to_string(rec.m_dwFreeDiskPct) + " %");
    }
    LogDiskAlarm(rec, report);
    if (report.diskOutputSent)
        LogOutputCommand(1, report.diskAlarm, report.diskOutputWhy, report.diskOutputStatus,
                         m_bDiskOutputUnconfirmed);
    if (m_bLogReadings && report.complete && report.readStatus == MODULE_OK) {
        Write(LogPriority::Info, "reading: " + Temperature(rec) + ", " +
                                     std::to_string(rec.m_dwFreeDiskPct) + " % free, outputs " +
                                     std::to_string(rec.m_nTempAlarm) + " " +
                                     std::to_string(rec.m_nDiskAlarm));
    }
}

void CEventLog::LogRead(const CMonitorRecord& rec, ModuleStatus status) {
    if (status == MODULE_OK) {
        if (m_readState == ReadState::DeviceGone) {
            Write(LogPriority::Warning, "device back: " + m_device + "; reads back at " +
                                            Temperature(rec) + " after " +
                                            FailedReads(m_nFailedReads));
        } else if (m_readState == ReadState::Failing) {
            Write(LogPriority::Warning, "temperature reads back: " + Temperature(rec) + " after " +
                                            FailedReads(m_nFailedReads));
        }
        m_readState = ReadState::Ok;
        m_nFailedReads = 0;
        return;
    }
    ++m_nFailedReads;
    if (DeviceGone(status)) {
        if (m_readState != ReadState::DeviceGone)
            Write(LogPriority::Error, "device gone: " + m_device + ": " + Code(status));
        m_readState = ReadState::DeviceGone;
        return;
    }
    // Another failure while one lasts is the same episode, whatever its code.
    if (m_readState == ReadState::Failing)
        return;
    if (m_readState == ReadState::DeviceGone)
        Write(LogPriority::Warning,
              "device back: " + m_device + "; the module does not answer yet");
    Write(LogPriority::Error, "temperature reads failing: " + Code(status));
    m_readState = ReadState::Failing;
}

void CEventLog::LogTempAlarm(const CMonitorRecord& rec, const MonitorTickReport& report) {
    if (!report.tempChecked || report.tempAlarm == m_nTempAlarm)
        return;
    m_nTempAlarm = report.tempAlarm;
    Write(LogPriority::Warning,
          "temperature alarm " + OnOff(m_nTempAlarm) + ": " + TempCause(rec, report, m_nTempAlarm));
}

void CEventLog::LogDiskAlarm(const CMonitorRecord& rec, const MonitorTickReport& report) {
    if (!report.diskQueried || report.diskAlarm == m_nDiskAlarm)
        return;
    m_nDiskAlarm = report.diskAlarm;
    Write(LogPriority::Warning,
          "disk alarm " + OnOff(m_nDiskAlarm) + ": " + DiskCause(rec, report, m_nDiskAlarm));
}

void CEventLog::LogOutputCommand(int output, std::uint32_t state, MonitorOutputWhy why,
                                 ModuleStatus status, bool& unconfirmed) {
    // A command without a good reply may still have switched the output (a garbled or late
    // acknowledgement), so the episode names the state asked for and ends with the one the
    // module confirms.
    const std::string name = "output " + std::to_string(output) + " " + OnOff(state);
    if (status != MODULE_OK && !unconfirmed)
        Write(LogPriority::Error, name + ": not confirmed by the module (code " +
                                      std::to_string(status) + "), sent again");
    else if (status == MODULE_OK && unconfirmed)
        Write(LogPriority::Warning, name + ": confirmed");
    else if (status == MODULE_OK && why == MonitorOutputWhy::Healed && state != 0)
        // The routine refresh of an output that is on says nothing; this one follows a gap.
        Write(LogPriority::Warning, name + ": sent again, the module may have restarted");
    unconfirmed = status != MODULE_OK;
}

void CEventLog::OnRunStopped(const CMonitorRecord& /*rec*/) {
    Write(LogPriority::Notice, "run stopped: " + m_device + " closed after " +
                                   std::to_string(m_nTicks) +
                                   (m_nTicks == 1 ? " reading" : " readings"));
}
