// The history file: one CSV row (RFC 4180) per module per reading, appended by a thread of
// its own, so that a spreadsheet opens it and the trend window can fill its past from it.
#pragma once

#include "module/module.h"
#include "monitor/listener.h"
#include "monitor/record.h"
#include "runtime/filewriter.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The file's first line, with its CRLF.
constexpr char HISTORY_HEADER[] =
    "time,address,name,temperature,read_code,free_pct,temp_alarm,disk_alarm,output0,output1\r\n";
// Days a rotated file is kept when none is given.
constexpr std::uint32_t HISTORY_DEFAULT_KEEP_DAYS = 30;
// Rows gathered for a writer that does not answer: an hour's for each module, then dropped.
constexpr std::size_t HISTORY_QUEUE_SECONDS = 3600;
// A time as HistoryFormatTime writes it: 2027-01-03T08:15:02.123Z.
constexpr std::size_t HISTORY_TIME_CHARS = 24;

// One row, as written and as read back. An absent value is an empty field.
struct HistoryRow {
    std::int64_t timeMs = 0; // UTC, milliseconds since the Unix epoch
    std::uint32_t address = 0;
    std::string name;
    std::optional<std::int32_t> temperature; // absent: the read failed
    ModuleStatus readCode = MODULE_OK;
    std::optional<std::uint32_t> freePct;   // absent: the free-space query failed
    std::optional<std::uint32_t> tempAlarm; // absent: the tick ended before it was decided
    std::optional<std::uint32_t> diskAlarm;
    std::uint32_t output0 = 0; // as the module last acknowledged them
    std::uint32_t output1 = 0;

    bool operator==(const HistoryRow&) const = default;
};

// `ms` since the epoch as ISO 8601 UTC with milliseconds: 2027-01-03T08:15:02.123Z.
std::string HistoryFormatTime(std::int64_t ms);
// The time HistoryFormatTime writes, read back exactly (24 characters); nullopt otherwise.
std::optional<std::int64_t> HistoryParseTime(std::string_view text);
// `row` as one CSV line ending in CRLF; the name quoted when it holds a comma, a quote
// (doubled), CR or LF.
std::string HistoryFormatRow(const HistoryRow& row);
// The row for module `name` after a tick at `timeMs`: the reading and the alarms as decided
// from `report`, the outputs as `rec` holds them.
HistoryRow HistoryRowOf(std::int64_t timeMs, const std::string& name, const CMonitorRecord& rec,
                        const MonitorTickReport& report);
// The local calendar date of `ms` as YYYY-MM-DD, as the rotated files are named.
std::string HistoryLocalDate(std::int64_t ms);

// For the start: true when rows can be appended at `path`: a file can be made there and
// nothing but our own regular file beginning with the header (or nothing yet) is at it.
// Touches nothing; false with the reason in `error`.
bool HistoryCheckPath(const std::string& path, std::string& error);

// The listener that keeps the history file: a row per module per reading, handed to a thread
// of its own in a queue (an hour of rows for each module; beyond that rows are dropped and
// counted), so a file system that does not answer never holds up the monitor. Failing writes
// and dropping are told to `log` once when they begin and once when they end, on the
// monitor's thread at a later tick.
class CHistoryWriter : public CMonitorListener {
public:
    using LogFn = std::function<void(bool failing, const std::string& text)>;
    // Now, in milliseconds since the Unix epoch.
    using ClockFn = std::function<std::int64_t()>;

    // Appends to `path` (rotated at local midnight, `keepDays` rotated files kept, 0 all) for
    // a line of `modules` modules; `clock` and `write` replace the system's (a test's).
    CHistoryWriter(std::string path, std::uint32_t keepDays, std::size_t modules, LogFn log,
                   ClockFn clock = {}, CFileWriterThread::WriteFn write = {},
                   int stuckMs = FILE_WRITER_STUCK_MS);
    // Waits up to FILE_WRITER_EXIT_WAIT_MS for the rows left and tells the log what it did.
    ~CHistoryWriter() override;
    CHistoryWriter(const CHistoryWriter&) = delete;
    CHistoryWriter& operator=(const CHistoryWriter&) = delete;

    // The dialog's one module: its row, without a name.
    void OnTick(const CMonitorRecord& rec, const MonitorTickReport& report) override;
    // A reading of the module named `name` (may be empty): its row handed to the writer.
    void ModuleTick(const std::string& name, const CMonitorRecord& rec,
                    const MonitorTickReport& report);
    // Waits up to timeoutMs until every row is written or failed and tells the log; true then.
    bool Flush(int timeoutMs);

private:
    void TellLog();

    std::string m_path;
    LogFn m_log;
    ClockFn m_clock;
    CFileWriterThread m_file; // last: its thread goes first
};
