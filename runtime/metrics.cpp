// Metrics file: exposition text, atomic replacement, and the listener that keeps it.
#include "runtime/metrics.h"

#include "runtime/escape.h"
#include "uart/utf8.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <utility>

namespace {

constexpr double PERCENT = 100.0;

// One metric family being written: its HELP and TYPE once, then its samples.
class CFamily {
public:
    // The header goes out on construction, so a family must be built only when a sample will
    // follow. The format keeps a family's lines together: finish its samples before constructing
    // the next family on the same string.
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
        // Nothing is escaped here; label values from outside must have passed through Label first.
        m_out += m_name;
        m_out += '{';
        m_out += labels;
        m_out += "} ";
        m_out += value;
        m_out += '\n';
    }

private:
    // Both members refer to the caller's data: the string must outlive the family, and so must the
    // name, which is not copied.
    std::string& m_out;
    const char* m_name;
};

// Gives the shortest text that reads back as the same double, with a '.' whatever the locale. That
// form fits easily in 32 bytes, so the result's error code is not looked at.
std::string Number(double value) {
    char buf[32];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, result.ptr);
}

// PERCENT is a double, so 20 becomes 0.2; an integer division would give 0 for every share below
// 100.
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

namespace {

// The labels every series of module `m` carries: the COM number, and the address when the
// line has several modules.
std::string ModuleLabels(const MonitorMetrics& m, bool withAddress) {
    std::string labels = Label("com", std::to_string(m.comPort));
    if (withAddress)
        labels += "," + Label("address", std::to_string(m.address));
    return labels;
}

// Every family for `modules`, each family's samples together as the format asks.
std::string RenderModules(const std::vector<MonitorMetrics>& modules, bool several) {
    std::string out;
    std::vector<std::string> labels;
    for (const MonitorMetrics& m : modules)
        labels.push_back(ModuleLabels(m, several));
    const std::size_t n = modules.size();

    CFamily info(out, "norvak_monitor_info", "gauge",
                 "The monitor's settings at the run's start, in labels; always 1.");
    for (std::size_t i = 0; i < n; ++i) {
        const MonitorMetrics& m = modules[i];
        std::string l = Label("com", std::to_string(m.comPort)) + "," + Label("device", m.device) +
                        "," + Label("baud", std::to_string(m.baud)) + "," +
                        Label("address", std::to_string(m.address));
        if (several && !m.name.empty())
            l += "," + Label("name", m.name);
        info.Sample(l, "1");
    }
    if (several) {
        CFamily up(out, "norvak_module_up", "gauge",
                   "1 while the module answers, 0 once its reads failed in a row and it is tried "
                   "at growing intervals.");
        for (std::size_t i = 0; i < n; ++i)
            up.Sample(labels[i], modules[i].answering ? "1" : "0");
    }
    CFamily running(out, "norvak_running", "gauge", "1 while a run is active, 0 after it stopped.");
    for (std::size_t i = 0; i < n; ++i)
        running.Sample(labels[i], modules[i].running ? "1" : "0");
    CFamily start(out, "norvak_run_start_time_seconds", "gauge",
                  "Start of the last run, in seconds since the Unix epoch.");
    for (std::size_t i = 0; i < n; ++i)
        start.Sample(labels[i], std::to_string(modules[i].runStartSeconds));

    // A family with no sample yet is left out whole.
    const auto any = [&modules](bool MonitorMetrics::*have) {
        for (const MonitorMetrics& m : modules) {
            if (m.*have)
                return true;
        }
        return false;
    };
    if (any(&MonitorMetrics::haveRead)) {
        CFamily f(out, "norvak_read_ok", "gauge",
                  "1 when the last temperature read succeeded, 0 when the module did not answer "
                  "or its answer was refused.");
        for (std::size_t i = 0; i < n; ++i)
            if (modules[i].haveRead)
                f.Sample(labels[i], modules[i].readOk ? "1" : "0");
    }
    if (any(&MonitorMetrics::haveTemperature)) {
        CFamily f(out, "norvak_temperature_celsius", "gauge",
                  "The last temperature read successfully, in degrees Celsius.");
        for (std::size_t i = 0; i < n; ++i)
            if (modules[i].haveTemperature)
                f.Sample(labels[i], std::to_string(modules[i].temperature));
    }
    CFamily maxTemp(out, "norvak_temperature_max_celsius", "gauge",
                    "Temperature at or above which the temperature alarm is on, in degrees "
                    "Celsius.");
    for (std::size_t i = 0; i < n; ++i)
        maxTemp.Sample(labels[i], std::to_string(modules[i].maxTemp));

    // The drive is the PC's, one series for the line, not one per module.
    const std::size_t drives = several ? std::min<std::size_t>(n, 1) : n;
    const std::string com =
        n == 0 ? std::string() : Label("com", std::to_string(modules[0].comPort));
    const auto driveLabels = [&](std::size_t i) { return several ? com : labels[i]; };
    if (any(&MonitorMetrics::haveDiskQuery)) {
        CFamily f(out, "norvak_disk_query_ok", "gauge",
                  "1 when the last free-space query of the system drive succeeded.");
        for (std::size_t i = 0; i < drives; ++i)
            if (modules[i].haveDiskQuery)
                f.Sample(driveLabels(i), modules[i].diskQueryOk ? "1" : "0");
    }
    if (any(&MonitorMetrics::haveFreeDisk)) {
        CFamily f(out, "norvak_disk_free_ratio", "gauge",
                  "Free share of the system drive at the last successful query, 0 to 1.");
        for (std::size_t i = 0; i < drives; ++i)
            if (modules[i].haveFreeDisk)
                f.Sample(driveLabels(i), Ratio(modules[i].freeDiskPct));
    }
    CFamily minFree(out, "norvak_disk_free_min_ratio", "gauge",
                    "Free share at or below which the disk alarm is on, 0 to 1.");
    for (std::size_t i = 0; i < n; ++i)
        minFree.Sample(labels[i], Ratio(modules[i].minFreeDiskPct));

    if (any(&MonitorMetrics::haveTempAlarm) || any(&MonitorMetrics::haveDiskAlarm)) {
        CFamily alarm(out, "norvak_alarm", "gauge",
                      "1 while the alarm is on, as its output follows it (a failed read counts "
                      "as too hot, a failed disk query as full).");
        for (std::size_t i = 0; i < n; ++i) {
            const MonitorMetrics& m = modules[i];
            if (m.haveTempAlarm)
                alarm.Sample(labels[i] + ",alarm=\"temperature\"", m.tempAlarm != 0 ? "1" : "0");
            if (m.haveDiskAlarm)
                alarm.Sample(labels[i] + ",alarm=\"disk\"", m.diskAlarm != 0 ? "1" : "0");
        }
        CFamily pending(out, "norvak_alarm_pending", "gauge",
                        "1 while the alarm's condition has changed and waits out its on- or "
                        "off-delay; always 0 without delays.");
        for (std::size_t i = 0; i < n; ++i) {
            const MonitorMetrics& m = modules[i];
            if (m.haveTempAlarm)
                pending.Sample(labels[i] + ",alarm=\"temperature\"", m.tempPending ? "1" : "0");
            if (m.haveDiskAlarm)
                pending.Sample(labels[i] + ",alarm=\"disk\"", m.diskPending ? "1" : "0");
        }
    }
    CFamily output(out, "norvak_output_state", "gauge",
                   "Digital output as the module last acknowledged it: 0 off, 1 on.");
    for (std::size_t i = 0; i < n; ++i) {
        output.Sample(labels[i] + ",output=\"0\"", modules[i].tempOutput != 0 ? "1" : "0");
        output.Sample(labels[i] + ",output=\"1\"", modules[i].diskOutput != 0 ? "1" : "0");
    }

    CFamily exchanges(out, "norvak_exchanges_total", "counter",
                      "Exchanges with the module by result code: 0 success, 1 to 12 the serial "
                      "line's codes, 106 an answer the link refused.");
    for (std::size_t i = 0; i < n; ++i)
        for (const MetricsExchangeCount& e : modules[i].exchanges)
            exchanges.Sample(labels[i] + "," + Label("code", std::to_string(e.code)),
                             std::to_string(e.count));
    return out;
}

} // namespace

std::string MetricsRender(const MonitorMetrics& m) {
    return RenderModules({m}, false);
}

std::string MetricsRenderLine(const std::vector<MonitorMetrics>& modules, double periodSeconds) {
    if (modules.size() == 1)
        return MetricsRender(modules.front());
    std::string out = RenderModules(modules, true);
    if (modules.empty() || periodSeconds <= 0)
        return out;
    CFamily(out, "norvak_line_period_seconds", "gauge",
            "Time between the starts of the last two passes over every module of the line: 1 "
            "while the line carries them all each second, more when it cannot.")
        .Sample(Label("com", std::to_string(modules.front().comPort)), Number(periodSeconds));
    return out;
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

void CMetricsWriter::TakeRecord(MonitorMetrics& m, const CMonitorRecord& rec) {
    m.maxTemp = rec.m_nMaxTemp;
    m.minFreeDiskPct = rec.m_dwMinFreeDiskPct;
    m.tempOutput = rec.m_nTempAlarm;
    m.diskOutput = rec.m_nDiskAlarm;
}

void CMetricsWriter::OnRunStarted(const CMonitorRecord& rec) {
    ModuleStarted(0, rec, {});
    WriteLine(0);
}

void CMetricsWriter::OnTick(const CMonitorRecord& rec, const MonitorTickReport& report) {
    ModuleTick(0, rec, report);
    WriteLine(0);
}

void CMetricsWriter::OnRunStopped(const CMonitorRecord& rec) {
    ModuleStopped(0, rec);
    WriteLine(0);
}

void CMetricsWriter::SetModuleCount(std::size_t count) {
    m_modules.assign(count == 0 ? 1 : count, CModuleMetrics{});
}

void CMetricsWriter::ModuleStarted(std::size_t index, const CMonitorRecord& rec,
                                   const std::string& name) {
    CModuleMetrics& module = m_modules.at(index);
    MonitorMetrics fresh;
    fresh.running = true;
    fresh.runStartSeconds = static_cast<std::int64_t>(std::time(nullptr));
    fresh.comPort = rec.m_nComPort;
    fresh.baud = rec.m_nBaud;
    fresh.address = rec.m_nAddress;
    fresh.device = ModuleDeviceName(static_cast<std::int32_t>(rec.m_nComPort));
    fresh.name = name;
    module.metrics = fresh;
    // Counted for each run, as the other series are (a counter that restarts with the run,
    // which rate() takes in its stride); the start's clear is its first exchange.
    module.exchangeCounts.clear();
    ++module.exchangeCounts[MODULE_OK];
    TakeRecord(module.metrics, rec);
}

void CMetricsWriter::ModuleTick(std::size_t index, const CMonitorRecord& rec,
                                const MonitorTickReport& report) {
    CModuleMetrics& module = m_modules.at(index);
    MonitorMetrics& m = module.metrics;
    TakeRecord(m, rec);
    if (report.read)
        ++module.exchangeCounts[report.readStatus];
    if (report.tempOutputSent)
        ++module.exchangeCounts[report.tempOutputStatus];
    if (report.diskOutputSent)
        ++module.exchangeCounts[report.diskOutputStatus];
    if (report.read) {
        m.haveRead = true;
        m.readOk = report.readStatus == MODULE_OK;
        if (m.readOk) {
            // The field holds the reading's 32 bits; below zero is a real reading.
            m.haveTemperature = true;
            m.temperature = static_cast<std::int32_t>(rec.m_nTemperature);
        }
    }
    if (report.tempChecked) {
        m.haveTempAlarm = true;
        m.tempAlarm = report.tempAlarm;
        m.tempPending = report.tempPending;
    }
    if (report.diskQueried) {
        m.haveDiskQuery = true;
        m.diskQueryOk = report.diskQueryOk;
        if (report.diskQueryOk) {
            m.haveFreeDisk = true;
            m.freeDiskPct = rec.m_dwFreeDiskPct;
        }
        m.haveDiskAlarm = true;
        m.diskAlarm = report.diskAlarm;
        m.diskPending = report.diskPending;
    }
}

void CMetricsWriter::ModuleAnswering(std::size_t index, bool answering) {
    m_modules.at(index).metrics.answering = answering;
}

void CMetricsWriter::ModuleStopped(std::size_t index, const CMonitorRecord& rec) {
    MonitorMetrics& m = m_modules.at(index).metrics;
    TakeRecord(m, rec);
    m.running = false;
}

void CMetricsWriter::WriteLine(double periodSeconds) {
    std::vector<MonitorMetrics> modules;
    modules.reserve(m_modules.size());
    for (CModuleMetrics& module : m_modules) {
        MonitorMetrics& m = module.metrics;
        // Code 0 is always shown, so a rate over it works from the first write.
        m.exchanges.clear();
        if (module.exchangeCounts.count(MODULE_OK) == 0)
            m.exchanges.push_back({MODULE_OK, 0});
        for (const auto& [code, count] : module.exchangeCounts)
            m.exchanges.push_back({code, count});
        modules.push_back(m);
    }
    m_file.Post(MetricsRenderLine(modules, periodSeconds));
    TellLog();
}

void CMetricsWriter::LineStarted(const CLineRun& run) {
    for (std::size_t i = 0; i < run.ModuleCount(); ++i)
        ModuleStarted(i, run.Record(i), run.Settings(i).name);
    WriteLine(0);
}

void CMetricsWriter::LineStopped(const CLineRun& run, double periodSeconds) {
    for (std::size_t i = 0; i < run.ModuleCount(); ++i)
        ModuleStopped(i, run.Record(i));
    WriteLine(periodSeconds);
}

void CMetricsWriter::OnModuleTick(std::size_t index, const CMonitorRecord& rec,
                                  const MonitorTickReport& report) {
    ModuleTick(index, rec, report);
}

void CMetricsWriter::OnModuleAnswering(std::size_t index, bool answering) {
    ModuleAnswering(index, answering);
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
