// Writing the log's lines: one event is one line, in the journal's form or a person's, and a
// reader that does not read never holds up the caller.
#pragma once

#include "service/logpriority.h"

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <deque>
#include <memory>
#include <string>

// The queue of lines waiting for a slow reader, beyond what the pipe itself holds.
constexpr std::size_t LOG_QUEUE_LINES = 1000;
constexpr std::size_t LOG_QUEUE_BYTES = std::size_t{256} * 1024;
// How long the end of the program waits for its last lines to be read.
constexpr int LOG_EXIT_FLUSH_MS = 2000;

// How a line begins: "<n>" for journald, or a local time stamp and a level word.
enum class LogForm { Journal, Terminal };

// The level word of `priority` ("error", "warning", "notice", "info").
const char* LogLevelWord(LogPriority priority);

// One whole line with its newline; `when` is the time stamp of the terminal form.
std::string LogFormatLine(LogForm form, LogPriority priority, const std::string& text,
                          std::time_t when);

// The journal form when `journalStream` (JOURNAL_STREAM's value, "device:inode"; may be
// null) names descriptor `fd`'s device and inode, else the terminal form.
LogForm LogFormOf(int fd, const char* journalStream);

// One line waiting to be written.
struct LogEntry {
    LogPriority priority = LogPriority::Notice;
    std::string text;
    std::time_t when = 0;
};

// A bounded first-in first-out queue of entries that counts what it had to refuse and says
// so in an entry of its own where the gap is.
class CLogQueue {
public:
    CLogQueue(std::size_t maxLines, std::size_t maxBytes);

    // Adds `entry` at the end, after a warning naming the lines dropped before it; false
    // (and counted) when the queue is full.
    bool Push(LogEntry entry);
    // Takes the first entry; when none is left but lines were dropped, the warning that says
    // how many. False when there is nothing.
    bool Pop(LogEntry& entry);
    bool Empty() const { return m_entries.empty() && m_nDropped == 0; }
    // Lines refused since the last warning.
    std::size_t Dropped() const { return m_nDropped; }

private:
    // Queues the warning for the lines dropped so far and resets the count.
    void PushDroppedWarning(std::time_t when);

    std::size_t m_nMaxLines;
    std::size_t m_nMaxBytes;
    std::size_t m_nBytes = 0;
    std::size_t m_nDropped = 0;
    std::deque<LogEntry> m_entries;
};

// Lines for one descriptor, written by a thread of their own: a caller only queues them.
class CLogWriter {
public:
    // Writes to descriptor `fd` in `form`, keeping at most the given queue.
    CLogWriter(int fd, LogForm form, std::size_t maxLines = LOG_QUEUE_LINES,
               std::size_t maxBytes = LOG_QUEUE_BYTES);
    // Waits up to LOG_EXIT_FLUSH_MS for the queued lines; a reader that does not read then
    // loses them.
    ~CLogWriter();
    CLogWriter(const CLogWriter&) = delete;
    CLogWriter& operator=(const CLogWriter&) = delete;

    // Queues one line; never waits for the reader.
    void Write(LogPriority priority, const std::string& text);
    // Waits up to timeoutMs until every queued line is written; true when they are.
    bool Flush(int timeoutMs);
    LogForm Form() const { return m_form; }

    // Shared with the thread, which may outlive the writer while blocked on its reader.
    struct State;

private:
    LogForm m_form;
    std::shared_ptr<State> m_state;
};

// Writes `text` as one line of `priority` to `stream`: standard output and error through
// their writers, in the form their reader wants and without ever blocking; any other stream
// in the journal form, at once.
void LogWriteLine(std::FILE* stream, LogPriority priority, const std::string& text);
// Writes `line`, which begins with a journal prefix "<n>", as LogWriteLine does.
void LogWritePrefixedLine(std::FILE* stream, const std::string& line);
// The lines queued for standard output and error are written within timeoutMs; true when
// they were.
bool LogFlushStandardStreams(int timeoutMs);
