// Metrics file: exposition text, atomic replacement, and the listener that keeps it.
#include "runtime/metrics.h"

#include "runtime/escape.h"
#include "uart/utf8.h"

#include <charconv>
#include <ctime>
#include <utility>

namespace {

constexpr double PERCENT = 100.0;

// One metric family being written: its HELP and TYPE once, then its samples.
class CFamily {
public:
    CFamily(std::string& out, const char* name, const char* type, const char* help)
        : m_out(out), m_name(name) {
        m_out += "# HELP ";
        m_out += name;
        m_out += ' ';
        m_out += help;
        m_out += "\n# TYPE ";
        m_out += name;
        m_out += ' ';
        m_out += type;
        m_out += '\n';
    }

    // One sample with the labels `labels` (already "a=\"b\"" text, comma separated).
    void Sample(const std::string& labels, const std::string& value) {
        m_out += m_name;
        m_out += '{';
        m_out += labels;
        m_out += "} ";
        m_out += value;
        m_out += '\n';
    }

private:
    std::string& m_out;
    const char* m_name;
};

std::string Number(double value) {
    char buf[32];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, result.ptr);
}

std::string Ratio(std::uint32_t percent) {
    return Number(percent / PERCENT);
}

std::string Label(const char* name, std::string_view value) {
    return std::string(name) + "=\"" + MetricsEscapeLabel(value) + "\"";
}

} // namespace

std::string MetricsEscapeLabel(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    std::size_t i = 0;
    while (i < value.size()) {
        const char c = value[i];
        const std::size_t length = UartUtf8Length(value.substr(i));
        if (length == 0) {
            out += '?';
            ++i;
            continue;
        }
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else if (length == 1 && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F))
            out += '?';
        else
            out.append(value.substr(i, length));
        i += length;
    }
    return out;
}

std::string MetricsRender(const MonitorMetrics& m) {
    std::string out;
    const std::string com = Label("com", std::to_string(m.comPort));

    CFamily(out, "norvak_monitor_info", "gauge",
            "The monitor's settings at the run's start, in labels; always 1.")
        .Sample(com + "," + Label("device", m.device) + "," +
                    Label("baud", std::to_string(m.baud)) + "," +
                    Label("address", std::to_string(m.address)),
                "1");
    CFamily(out, "norvak_running", "gauge", "1 while a run is active, 0 after it stopped.")
        .Sample(com, m.running ? "1" : "0");
    CFamily(out, "norvak_run_start_time_seconds", "gauge",
            "Start of the last run, in seconds since the Unix epoch.")
        .Sample(com, std::to_string(m.runStartSeconds));

    if (m.haveRead)
        CFamily(out, "norvak_read_ok", "gauge",
                "1 when the last temperature read succeeded, 0 when the module did not answer "
                "or its answer was refused.")
            .Sample(com, m.readOk ? "1" : "0");
    if (m.haveTemperature)
        CFamily(out, "norvak_temperature_celsius", "gauge",
                "The last temperature read successfully, in degrees Celsius.")
            .Sample(com, std::to_string(m.temperature));
    CFamily(out, "norvak_temperature_max_celsius", "gauge",
            "Temperature at or above which the temperature alarm is on, in degrees Celsius.")
        .Sample(com, std::to_string(m.maxTemp));

    if (m.haveDiskQuery)
        CFamily(out, "norvak_disk_query_ok", "gauge",
                "1 when the last free-space query of the system drive succeeded.")
            .Sample(com, m.diskQueryOk ? "1" : "0");
    if (m.haveFreeDisk)
        CFamily(out, "norvak_disk_free_ratio", "gauge",
                "Free share of the system drive at the last successful query, 0 to 1.")
            .Sample(com, Ratio(m.freeDiskPct));
    CFamily(out, "norvak_disk_free_min_ratio", "gauge",
            "Free share at or below which the disk alarm is on, 0 to 1.")
        .Sample(com, Ratio(m.minFreeDiskPct));

    if (m.haveTempAlarm || m.haveDiskAlarm) {
        CFamily alarm(out, "norvak_alarm", "gauge",
                      "1 while the alarm is on, as its output follows it (a failed read counts "
                      "as too hot, a failed disk query as full).");
        if (m.haveTempAlarm)
            alarm.Sample(com + ",alarm=\"temperature\"", m.tempAlarm != 0 ? "1" : "0");
        if (m.haveDiskAlarm)
            alarm.Sample(com + ",alarm=\"disk\"", m.diskAlarm != 0 ? "1" : "0");
        CFamily pending(out, "norvak_alarm_pending", "gauge",
                        "1 while the alarm's condition has changed and waits out its on- or "
                        "off-delay; always 0 without delays.");
        if (m.haveTempAlarm)
            pending.Sample(com + ",alarm=\"temperature\"", m.tempPending ? "1" : "0");
        if (m.haveDiskAlarm)
            pending.Sample(com + ",alarm=\"disk\"", m.diskPending ? "1" : "0");
    }
    CFamily output(out, "norvak_output_state", "gauge",
                   "Digital output as the module last acknowledged it: 0 off, 1 on.");
    output.Sample(com + ",output=\"0\"", m.tempOutput != 0 ? "1" : "0");
    output.Sample(com + ",output=\"1\"", m.diskOutput != 0 ? "1" : "0");

    CFamily exchanges(out, "norvak_exchanges_total", "counter",
                      "Exchanges with the module by result code: 0 success, 1 to 12 the serial "
                      "line's codes, 106 an answer the link refused.");
    for (const MetricsExchangeCount& e : m.exchanges)
        exchanges.Sample(com + "," + Label("code", std::to_string(e.code)),
                         std::to_string(e.count));
    return out;
}

std::string MetricsOptionError(const char* program, const std::string& path) {
    std::string reason;
    if (path.empty() || MetricsCheckPath(path, reason))
        return {};
    // The path and the reasons quoting it are the user's bytes: one line, no forged prefix.
    return EscapeControls(std::string(program) + ": --metrics-file " + path + ": " + reason);
}

namespace {

// The writer's own: a copy of the path, since the thread may outlive the writer.
CFileWriterThread::WriteFn FileWrite(const std::string& path) {
    return [path](const std::string& text, std::string& error) {
        return MetricsWriteFile(path, text, error);
    };
}

} // namespace

CMetricsWriter::CMetricsWriter(std::string path, LogFn log, CFileWriterThread::WriteFn write,
                               int stuckMs)
    : m_path(std::move(path)), m_log(std::move(log)),
      m_file(write ? std::move(write) : FileWrite(m_path), stuckMs) {}

CMetricsWriter::~CMetricsWriter() {
    // The run's last state ("running 0") is worth a short wait at the end, never a hang.
    m_file.Finish(FILE_WRITER_EXIT_WAIT_MS);
    TellLog();
}

bool CMetricsWriter::Flush(int timeoutMs) {
    const bool done = m_file.Flush(timeoutMs);
    TellLog();
    return done;
}

void CMetricsWriter::TakeRecord(const CMonitorRecord& rec) {
    m_metrics.maxTemp = rec.m_nMaxTemp;
    m_metrics.minFreeDiskPct = rec.m_dwMinFreeDiskPct;
    m_metrics.tempOutput = rec.m_nTempAlarm;
    m_metrics.diskOutput = rec.m_nDiskAlarm;
}

void CMetricsWriter::OnRunStarted(const CMonitorRecord& rec) {
    MonitorMetrics fresh;
    fresh.running = true;
    fresh.runStartSeconds = static_cast<std::int64_t>(std::time(nullptr));
    fresh.comPort = rec.m_nComPort;
    fresh.baud = rec.m_nBaud;
    fresh.address = rec.m_nAddress;
    fresh.device = ModuleDeviceName(static_cast<std::int32_t>(rec.m_nComPort));
    m_metrics = fresh;
    // Counted for each run, as the other series are (a counter that restarts with the run,
    // which rate() takes in its stride); the start's clear is its first exchange.
    m_exchangeCounts.clear();
    ++m_exchangeCounts[MODULE_OK];
    TakeRecord(rec);
    Write();
}

void CMetricsWriter::OnTick(const CMonitorRecord& rec, const MonitorTickReport& report) {
    TakeRecord(rec);
    if (report.read)
        ++m_exchangeCounts[report.readStatus];
    if (report.tempOutputSent)
        ++m_exchangeCounts[report.tempOutputStatus];
    if (report.diskOutputSent)
        ++m_exchangeCounts[report.diskOutputStatus];
    if (report.read) {
        m_metrics.haveRead = true;
        m_metrics.readOk = report.readStatus == MODULE_OK;
        if (m_metrics.readOk) {
            // The field holds the reading's 32 bits; below zero is a real reading.
            m_metrics.haveTemperature = true;
            m_metrics.temperature = static_cast<std::int32_t>(rec.m_nTemperature);
        }
    }
    if (report.tempChecked) {
        m_metrics.haveTempAlarm = true;
        m_metrics.tempAlarm = report.tempAlarm;
        m_metrics.tempPending = report.tempPending;
    }
    if (report.diskQueried) {
        m_metrics.haveDiskQuery = true;
        m_metrics.diskQueryOk = report.diskQueryOk;
        if (report.diskQueryOk) {
            m_metrics.haveFreeDisk = true;
            m_metrics.freeDiskPct = rec.m_dwFreeDiskPct;
        }
        m_metrics.haveDiskAlarm = true;
        m_metrics.diskAlarm = report.diskAlarm;
        m_metrics.diskPending = report.diskPending;
    }
    Write();
}

void CMetricsWriter::OnRunStopped(const CMonitorRecord& rec) {
    TakeRecord(rec);
    m_metrics.running = false;
    Write();
}

void CMetricsWriter::Write() {
    // Code 0 is always shown, so a rate over it works from the first write.
    m_metrics.exchanges.clear();
    if (m_exchangeCounts.count(MODULE_OK) == 0)
        m_metrics.exchanges.push_back({MODULE_OK, 0});
    for (const auto& [code, count] : m_exchangeCounts)
        m_metrics.exchanges.push_back({code, count});

    m_file.Post(MetricsRender(m_metrics));
    TellLog();
}

void CMetricsWriter::TellLog() {
    for (const CFileWriteChange& change : m_file.TakeChanges()) {
        m_bFailing = change.failing;
        if (!m_log)
            continue;
        if (change.failing)
            m_log(true, "metrics file " + m_path + " cannot be written: " + change.error);
        else
            m_log(false, "metrics file " + m_path + " is written again");
    }
}
