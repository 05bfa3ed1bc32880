// The service's event log.
#include "service/eventlog.h"

#include "module/module.h"
#include "monitor/monitor.h"
#include "uart/uart.h"

namespace {

// Codes that say the device itself is not there, rather than the module not answering.
bool DeviceGone(ModuleStatus status) {
    return status == UART_ERR_IO || status == UART_ERR_NO_DEVICE;
}

std::string Code(ModuleStatus status) {
    return "code " + std::to_string(status) + ": " + ModuleStatusText(status);
}

std::string Temperature(const CMonitorRecord& rec) {
    if (rec.m_nTemperature == MONITOR_TEMP_READ_FAILED)
        return "the read failed (" + std::to_string(rec.m_nTemperature) + ")";
    return std::to_string(rec.m_nTemperature) + " C";
}

std::string FailedReads(unsigned count) {
    return std::to_string(count) + (count == 1 ? " failed read" : " failed reads");
}

} // namespace

void LogWriteLine(std::FILE* stream, LogPriority priority, const std::string& text) {
    std::fprintf(stream, "<%d>%s\n", static_cast<int>(priority), text.c_str());
    std::fflush(stream);
}

CEventLog::CEventLog(Sink sink, bool logReadings)
    : m_sink(std::move(sink)), m_bLogReadings(logReadings) {}

void CEventLog::Write(LogPriority priority, const std::string& text) {
    m_sink("<" + std::to_string(static_cast<int>(priority)) + ">" + text);
}

void CEventLog::OnRunStarted(const CMonitorRecord& rec) {
    m_bRunStarted = true;
    m_device = ModuleDeviceName(static_cast<std::int32_t>(rec.m_nComPort));
    m_readState = ReadState::Ok;
    m_nFailedReads = 0;
    m_bTempOutputUnacked = false;
    m_bDiskOutputUnacked = false;
    m_bDiskQueryFailing = false;
    m_nTempAlarm = rec.m_nTempAlarm;
    m_nDiskAlarm = rec.m_nDiskAlarm;
    m_nTicks = 0;
    Write(LogPriority::Notice,
          "run started: COM " + std::to_string(rec.m_nComPort) + " (" + m_device + "), " +
              std::to_string(rec.m_nBaud) + " baud, address " + std::to_string(rec.m_nAddress) +
              ", maximum temperature " + std::to_string(rec.m_nMaxTemp) +
              " C, minimum free disk space " + std::to_string(rec.m_dwMinFreeDiskPct) + " %");
}

void CEventLog::OnTick(const CMonitorRecord& rec, const MonitorTickReport& report) {
    ++m_nTicks;
    if (report.read)
        LogRead(rec, report.readStatus);
    if (report.tempOutputSent)
        LogOutputCommand(0, report.tempOutputStatus, m_bTempOutputUnacked);
    if (report.diskQueried && report.diskQueryOk == m_bDiskQueryFailing) {
        m_bDiskQueryFailing = !report.diskQueryOk;
        if (m_bDiskQueryFailing)
            Write(LogPriority::Error, "free disk space cannot be measured (taken as 0 %)");
        else
            Write(LogPriority::Notice,
                  "free disk space measured again: " + std::to_string(rec.m_dwFreeDiskPct) + " %");
    }
    if (report.diskOutputSent)
        LogOutputCommand(1, report.diskOutputStatus, m_bDiskOutputUnacked);
    LogAlarms(rec);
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
            Write(LogPriority::Notice, "device back: " + m_device + "; reads back at " +
                                           Temperature(rec) + " after " +
                                           FailedReads(m_nFailedReads));
        } else if (m_readState == ReadState::Failing) {
            Write(LogPriority::Notice, "temperature reads back: " + Temperature(rec) + " after " +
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
        Write(LogPriority::Notice, "device back: " + m_device + "; the module does not answer yet");
    Write(LogPriority::Error, "temperature reads failing: " + Code(status));
    m_readState = ReadState::Failing;
}

void CEventLog::LogOutputCommand(int output, ModuleStatus status, bool& unacked) {
    const std::string name = "output " + std::to_string(output) + " command";
    if (status != MODULE_OK && !unacked)
        Write(LogPriority::Warning, name + " not acknowledged, sent again: " + Code(status));
    else if (status == MODULE_OK && unacked)
        Write(LogPriority::Notice, name + " acknowledged again");
    unacked = status != MODULE_OK;
}

void CEventLog::LogAlarms(const CMonitorRecord& rec) {
    if (rec.m_nTempAlarm != m_nTempAlarm) {
        m_nTempAlarm = rec.m_nTempAlarm;
        if (m_nTempAlarm != 0)
            Write(LogPriority::Warning, "temperature alarm on: " + Temperature(rec) +
                                            ", at or above the maximum " +
                                            std::to_string(rec.m_nMaxTemp) + " C; output 0 on");
        else
            Write(LogPriority::Notice, "temperature alarm off: " + Temperature(rec) +
                                           ", below the maximum " + std::to_string(rec.m_nMaxTemp) +
                                           " C; output 0 off");
    }
    if (rec.m_nDiskAlarm != m_nDiskAlarm) {
        m_nDiskAlarm = rec.m_nDiskAlarm;
        const std::string share = std::to_string(rec.m_dwFreeDiskPct) + " % free";
        const std::string minimum = std::to_string(rec.m_dwMinFreeDiskPct) + " %";
        if (m_nDiskAlarm != 0)
            Write(LogPriority::Warning, "disk alarm on: " + share + ", at or below the minimum " +
                                            minimum + "; output 1 on");
        else
            Write(LogPriority::Notice,
                  "disk alarm off: " + share + ", above the minimum " + minimum + "; output 1 off");
    }
}

void CEventLog::OnRunStopped(const CMonitorRecord& /*rec*/) {
    Write(LogPriority::Notice, "run stopped: " + m_device + " closed after " +
                                   std::to_string(m_nTicks) +
                                   (m_nTicks == 1 ? " reading" : " readings"));
}
