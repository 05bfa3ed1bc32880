// A run's readings in Prometheus' text exposition format, written to a file after each tick
// for node exporter's textfile collector.
#pragma once

#include "module/module.h"
#include "monitor/linerun.h"
#include "monitor/listener.h"
#include "monitor/record.h"
#include "runtime/filewriter.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// How many exchanges had one result.
struct MetricsExchangeCount {
    ModuleStatus code = 0;
    std::uint64_t count = 0;
};

// Everything the metrics file shows. A `have...` flag false means the value is not known
// yet in this run, and its series is left out rather than shown as a made-up number.
struct MonitorMetrics {
    bool running = false;
    std::int64_t runStartSeconds = 0; // unix time of the run's start
    std::uint32_t comPort = 0;
    std::uint32_t baud = 0;
    std::uint32_t address = 0;
    std::string device;    // the device the COM number stood for at the start
    std::string name;      // the module's name for people; may be empty
    bool answering = true; // false while it is tried at growing intervals

    bool haveRead = false;
    bool readOk = false; // the last read succeeded
    bool haveTemperature = false;
    std::int32_t temperature = 0; // the last reading that succeeded, in degrees Celsius
    std::uint32_t maxTemp = 0;

    bool haveDiskQuery = false;
    bool diskQueryOk = false; // the last free-space query succeeded
    bool haveFreeDisk = false;
    std::uint32_t freeDiskPct = 0; // the last free share measured, percent
    std::uint32_t minFreeDiskPct = 0;

    bool haveTempAlarm = false;
    std::uint32_t tempAlarm = 0; // the temperature alarm as decided: what output 0 follows
    bool tempPending = false;    // its condition changed and waits out its delay
    bool haveDiskAlarm = false;
    std::uint32_t diskAlarm = 0; // the disk alarm as decided: what output 1 follows
    bool diskPending = false;
    std::uint32_t tempOutput = 0; // output 0 as the module last accepted it
    std::uint32_t diskOutput = 0; // output 1 as the module last accepted it

    std::vector<MetricsExchangeCount> exchanges; // ascending by code
};

// The exposition text for `m`: HELP and TYPE for each family, every series labelled with the
// COM number so that several monitors on one machine do not collide; ends with a newline.
std::string MetricsRender(const MonitorMetrics& m);

// The text for every module of a line: for one module MetricsRender's; for several every
// series also labelled with the module's address, the info with its name, whether each module
// answers, and the line's achieved period (`periodSeconds`, left out while 0).
std::string MetricsRenderLine(const std::vector<MonitorMetrics>& modules, double periodSeconds);

// `value` as the inside of a quoted label value: backslash, quote and newline escaped, other
// control characters and bytes that are not UTF-8 replaced by '?'.
std::string MetricsEscapeLabel(std::string_view value);

// Replaces the file at `path` with `text` atomically (a reader sees the old file or the new
// one, never part of one), readable by everyone. Only our own regular file is replaced: when
// something else is at `path` (a link, a device, a FIFO, a socket, a directory, a file of
// another user or with other hard links) nothing is written. False with the reason in
// `error`; no temporary file is left.
bool MetricsWriteFile(const std::string& path, const std::string& text, std::string& error);

// For the start: true when a file can be written at `path`: its directory exists and takes
// new files, and nothing but our own regular file is at `path`. Touches nothing; false with the
// reason in `error`.
bool MetricsCheckPath(const std::string& path, std::string& error);

// The listener that keeps the metrics file: rendered when a run starts, after every tick and
// when the run stops, and written by a thread of its own (the latest text only), so a file
// system that does not answer never holds up the monitor. A failing write never reaches the
// monitor; it is told to `log` once when writes begin to fail (failing = true; also a write
// that has not finished in FILE_WRITER_STUCK_MS) and once when one succeeds again, on the
// monitor's thread at a later tick.
class CMetricsWriter : public CMonitorListener, public CLineListener {
public:
    using LogFn = std::function<void(bool failing, const std::string& text)>;

    // Writes to `path` with MetricsWriteFile, or with `write` where given (a test's).
    CMetricsWriter(std::string path, LogFn log, CFileWriterThread::WriteFn write = {},
                   int stuckMs = FILE_WRITER_STUCK_MS);
    // Waits up to FILE_WRITER_EXIT_WAIT_MS for the last write and tells the log what it did.
    ~CMetricsWriter() override;
    CMetricsWriter(const CMetricsWriter&) = delete;
    CMetricsWriter& operator=(const CMetricsWriter&) = delete;

    // A one-module run's events (the dialog's): module 0, written at once.
    void OnRunStarted(const CMonitorRecord& rec) override;
    void OnTick(const CMonitorRecord& rec, const MonitorTickReport& report) override;
    void OnRunStopped(const CMonitorRecord& rec) override;

    // A line's run: `count` modules, each told apart; nothing is written until WriteLine.
    void SetModuleCount(std::size_t count);
    void ModuleStarted(std::size_t index, const CMonitorRecord& rec, const std::string& name);
    void ModuleTick(std::size_t index, const CMonitorRecord& rec, const MonitorTickReport& report);
    void ModuleAnswering(std::size_t index, bool answering);
    void ModuleStopped(std::size_t index, const CMonitorRecord& rec);
    // Renders every module with the line's achieved period and hands the text to the writer.
    void WriteLine(double periodSeconds);
    // A line's run has started: every module of `run` with its name, written at once.
    void LineStarted(const CLineRun& run);
    // A line's run has stopped: every module of `run` as its last read left it, written with
    // the line's achieved period.
    void LineStopped(const CLineRun& run, double periodSeconds);
    // The line's reads of its modules, as ModuleTick and ModuleAnswering take them.
    void OnModuleTick(std::size_t index, const CMonitorRecord& rec,
                      const MonitorTickReport& report) override;
    void OnModuleAnswering(std::size_t index, bool answering) override;

    // Waits up to timeoutMs until the last text is written or failed and tells the log what
    // the writes did; true when it is done.
    bool Flush(int timeoutMs);
    // What the file shows of module 0 once the last text is written.
    const MonitorMetrics& Metrics() const { return m_modules.front().metrics; }
    // True while the writes are failing, as last told to the log.
    bool Failing() const { return m_bFailing; }

private:
    struct CModuleMetrics {
        MonitorMetrics metrics;
        // Exchanges with the module in this run by result, as the ticks reported them.
        std::map<ModuleStatus, std::uint64_t> exchangeCounts;
    };

    // Takes the settings that may change during a run and the outputs from `rec`.
    static void TakeRecord(MonitorMetrics& m, const CMonitorRecord& rec);
    // Tells the log where failing began or ended since the last time.
    void TellLog();

    std::string m_path;
    LogFn m_log;
    std::vector<CModuleMetrics> m_modules{1};
    bool m_bFailing = false;
    CFileWriterThread m_file; // last: its thread goes first
};
