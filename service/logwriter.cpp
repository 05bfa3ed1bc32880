// Writing the log's lines.
#include "service/logwriter.h"

#include "runtime/escape.h"
#include "runtime/stopsignals.h"
#include "service/logwriter_sys.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

// Queues log lines for a descriptor and writes them from a separate thread, so a slow reader
// delays that thread and not the caller. Write puts an entry into the bounded queue under the
// mutex; WriteLines takes it out, formats it and writes it with the mutex released. Flush waits on
// the same condition variable until nothing is queued or being written. Standard output and
// standard error have a writer each, made at first use, whose form depends on JOURNAL_STREAM.
constexpr char QUEUE_LINES_VARIABLE[] = "NORVAK_LOG_QUEUE_LINES";
constexpr unsigned long MAX_QUEUE_LINES = 1000000;

// An unsigned decimal number that is all of `text`.
bool ParseNumber(const char* text, const char* end, unsigned long long& value) {
    // strtoull would skip leading spaces and accept a sign, turning "-1" into a huge number, so
    // the first character must be a digit.
    if (text == end || *text < '0' || *text > '9')
        return false;
    char* stop = nullptr;
    errno = 0;
    value = std::strtoull(text, &stop, 10);
    // errno catches an overflow. Comparing with `end` lets a part be parsed in place: in "8:1234"
    // the device number must stop exactly at the colon.
    return errno == 0 && stop == end;
}

std::string DroppedText(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " log line" : " log lines") +
           " dropped: the log reader was not reading";
}

CLogWriter& StandardError() {
    static CLogWriter writer(2, LogFormOf(2, std::getenv("JOURNAL_STREAM")));
    return writer;
}

// The queue's length for standard output: NORVAK_LOG_QUEUE_LINES when it is a number of lines
// from 1 to MAX_QUEUE_LINES, else LOG_QUEUE_LINES (and a warning when it was set to anything
// else).
std::size_t StandardQueueLines() {
    const char* value = std::getenv(QUEUE_LINES_VARIABLE);
    if (value == nullptr)
        return LOG_QUEUE_LINES;
    unsigned long long lines = 0;
    if (ParseNumber(value, value + std::char_traits<char>::length(value), lines) && lines >= 1 &&
        lines <= MAX_QUEUE_LINES)
        return static_cast<std::size_t>(lines);
    // This runs while the writer for standard output is still being constructed, so the warning
    // must go to standard error: StandardOutput() here would re-enter its own initialisation.
    StandardError().Write(LogPriority::Warning, std::string(QUEUE_LINES_VARIABLE) + "=" + value +
                                                    ": not a number of lines from 1 to " +
                                                    std::to_string(MAX_QUEUE_LINES) + "; " +
                                                    std::to_string(LOG_QUEUE_LINES) + " kept");
    return LOG_QUEUE_LINES;
}

CLogWriter& StandardOutput() {
    static CLogWriter writer(1, LogFormOf(1, std::getenv("JOURNAL_STREAM")), StandardQueueLines());
    return writer;
}

} // namespace

const char* LogLevelWord(LogPriority priority) {
    // Switches on the number because LogWritePrefixedLine casts any digit from 0 to 7, while the
    // enum names only 3 to 6.
    switch (static_cast<int>(priority)) {
    case 0:
        return "emergency";
    case 1:
        return "alert";
    case 2:
        return "critical";
    case 3:
        return "error";
    case 4:
        return "warning";
    case 5:
        return "notice";
    case 6:
        return "info";
    default:
        return "debug";
    }
}

std::string LogFormatLine(LogForm form, LogPriority priority, const std::string& text,
                          std::time_t when) {
    // `when` plays no part in this form, which is why LogWriteLine can pass 0 for it.
    if (form == LogForm::Journal)
        return "<" + std::to_string(static_cast<int>(priority)) + ">" + EscapeControls(text) + "\n";
    const std::tm local = LogSysLocalTime(when);
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(stamp) + " " + LogLevelWord(priority) + ": " + EscapeControls(text) + "\n";
}

LogForm LogFormOf(int fd, const char* journalStream) {
    if (journalStream == nullptr)
        return LogForm::Terminal;
    const std::string value(journalStream);
    const std::string::size_type colon = value.find(':');
    unsigned long long device = 0;
    unsigned long long inode = 0;
    if (colon == std::string::npos || !ParseNumber(value.c_str(), value.c_str() + colon, device) ||
        !ParseNumber(value.c_str() + colon + 1, value.c_str() + value.size(), inode))
        return LogForm::Terminal;
    // The variable alone is not enough: it is inherited, and still set when the descriptor has
    // been redirected elsewhere.
    return LogSysIsFile(fd, device, inode) ? LogForm::Journal : LogForm::Terminal;
}

CLogQueue::CLogQueue(std::size_t maxLines, std::size_t maxBytes)
    : m_nMaxLines(maxLines), m_nMaxBytes(maxBytes) {}

bool CLogQueue::Push(LogEntry entry) {
    // The warning about a gap needs room of its own, so the bounds always hold.
    const std::string warning = m_nDropped > 0 ? DroppedText(m_nDropped) : std::string();
    // After a drop, a push needs two places. With a limit of 1000 and 999 entries queued, 999 + 2
    // exceeds it and the line is dropped too; with 998 both the warning and the line fit.
    const std::size_t lines = m_nDropped > 0 ? 2 : 1;
    if (m_entries.size() + lines > m_nMaxLines ||
        m_nBytes + warning.size() + entry.text.size() > m_nMaxBytes) {
        ++m_nDropped;
        return false;
    }
    if (m_nDropped > 0)
        PushDroppedWarning(entry.when);
    m_nBytes += entry.text.size();
    m_entries.push_back(std::move(entry));
    return true;
}

bool CLogQueue::Pop(LogEntry& entry) {
    // Lines still queued are older than the gap, so the warning waits until they are gone. It is
    // queued here and taken at once by the code below.
    if (m_entries.empty() && m_nDropped > 0)
        PushDroppedWarning(std::time(nullptr));
    if (m_entries.empty())
        return false;
    entry = std::move(m_entries.front());
    m_entries.pop_front();
    // The text has the same size as when it was added, which keeps m_nBytes equal to the sum of
    // the queued texts.
    m_nBytes -= entry.text.size();
    return true;
}

void CLogQueue::PushDroppedWarning(std::time_t when) {
    LogEntry warning{LogPriority::Warning, DroppedText(m_nDropped), when};
    m_nBytes += warning.text.size();
    m_entries.push_back(std::move(warning));
    m_nDropped = 0;
}

struct CLogWriter::State {
    State(int fd, LogForm form, std::size_t maxLines, std::size_t maxBytes)
        : m_fd(fd), m_form(form), m_queue(maxLines, maxBytes) {}

    const int m_fd;
    const LogForm m_form;
    std::mutex m_mutex;
    // Signals a new line, a stop and a finished line alike. Both the thread and callers of Flush
    // wait on it, so notify_all is needed: notify_one could wake the wrong one.
    std::condition_variable m_changed;
    CLogQueue m_queue;    // guarded by m_mutex
    bool m_bBusy = false; // a line is being written; guarded by m_mutex
    bool m_bStop = false; // guarded by m_mutex
    std::thread m_thread;
};

namespace {

// The writer's thread: takes the lines in order and writes each as its reader lets it.
void WriteLines(const std::shared_ptr<CLogWriter::State>& state) {
    BlockSignalsOnThisThread();
    std::unique_lock lock(state->m_mutex);
    for (;;) {
        state->m_changed.wait(lock, [&] { return !state->m_queue.Empty() || state->m_bStop; });
        LogEntry entry;
        if (!state->m_queue.Pop(entry))
            return; // stopped with nothing left
        state->m_bBusy = true;
        lock.unlock();
        // A reader that went away loses the line: nothing else can be done with it.
        LogSysWriteAll(state->m_fd,
                       LogFormatLine(state->m_form, entry.priority, entry.text, entry.when));
        lock.lock();
        state->m_bBusy = false;
        state->m_changed.notify_all();
    }
}

} // namespace

CLogWriter::CLogWriter(int fd, LogForm form, std::size_t maxLines, std::size_t maxBytes)
    : m_form(form), m_state(std::make_shared<State>(fd, form, maxLines, maxBytes)) {
    // std::thread copies the shared pointer, so the thread owns a share of the state even though
    // WriteLines takes a reference.
    m_state->m_thread = std::thread(WriteLines, m_state);
}

CLogWriter::~CLogWriter() {
    {
        // The lock keeps the stop from slipping in between the thread's check and its sleep. It
        // must be released before Flush, which locks the same mutex.
        std::lock_guard lock(m_state->m_mutex);
        m_state->m_bStop = true;
        m_state->m_changed.notify_all();
    }
    // A thread still blocked on its reader keeps its state and ends with the process.
    if (Flush(LOG_EXIT_FLUSH_MS))
        m_state->m_thread.join();
    else
        m_state->m_thread.detach();
}

void CLogWriter::Write(LogPriority priority, const std::string& text) {
    std::lock_guard lock(m_state->m_mutex);
    // The time is taken here, so the stamp tells when the event was logged and not when its reader
    // took it. A refused line needs no handling, as the queue counts it.
    m_state->m_queue.Push(LogEntry{priority, text, std::time(nullptr)});
    m_state->m_changed.notify_all();
}

bool CLogWriter::Flush(int timeoutMs) {
    std::unique_lock lock(m_state->m_mutex);
    return m_state->m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return m_state->m_queue.Empty() && !m_state->m_bBusy;
    });
}

void LogWriteLine(std::FILE* stream, LogPriority priority, const std::string& text) {
    if (stream == stdout) {
        StandardOutput().Write(priority, text);
    } else if (stream == stderr) {
        StandardError().Write(priority, text);
    } else {
        std::fputs(LogFormatLine(LogForm::Journal, priority, text, 0).c_str(), stream);
        std::fflush(stream);
    }
}

void LogWritePrefixedLine(std::FILE* stream, const std::string& line) {
    if (line.size() >= 3 && line[0] == '<' && line[1] >= '0' && line[1] <= '7' && line[2] == '>')
        LogWriteLine(stream, static_cast<LogPriority>(line[1] - '0'), line.substr(3));
    else
        LogWriteLine(stream, LogPriority::Notice, line);
}

bool LogFlushStandardStreams(int timeoutMs) {
    // Standard output goes first because making its writer may queue a warning on standard error.
    // The second flush stands left of && so that it runs even if the first failed; together they
    // may take twice timeoutMs.
    const bool out = StandardOutput().Flush(timeoutMs);
    return StandardError().Flush(timeoutMs) && out;
}
