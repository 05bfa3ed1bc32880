// The Windows Event Log sink.
#include "service/eventlogsink_win.h"

#include "eventlog_win.h" // made by windmc from eventlog_win.mc

#include <QString>

// Reports log lines to the Windows Event Log. WriteLine splits a prefixed line into priority and
// text, and Write looks the priority up in the level table and reports the text as one event. The
// system calls go through a table of function pointers, and the source handle taken in the
// constructor is held until the destructor.
const EventLogApi EVENT_LOG_SYSTEM = {RegisterEventSourceW, ReportEventW, DeregisterEventSource};

const EventLogLevel EVENT_LOG_LEVELS[4] = {
    {LogPriority::Error, EVENTLOG_ERROR_TYPE, NORVAK_EVENT_ERROR},
    {LogPriority::Warning, EVENTLOG_WARNING_TYPE, NORVAK_EVENT_WARNING},
    {LogPriority::Notice, EVENTLOG_INFORMATION_TYPE, NORVAK_EVENT_NOTICE},
    {LogPriority::Info, EVENTLOG_INFORMATION_TYPE, NORVAK_EVENT_INFO},
};

const EventLogLevel& EventLogLevelOf(LogPriority priority) {
    for (const EventLogLevel& level : EVENT_LOG_LEVELS) {
        if (level.priority == priority)
            return level;
    }
    // A priority outside the table falls back to the Info row, so the caller gets a row in every
    // case.
    return EVENT_LOG_LEVELS[3];
}

void EventLogSplitLine(const std::string& line, LogPriority& priority, std::string& text) {
    priority = LogPriority::Info;
    text = line;
    if (line.size() < 3 || line[0] != '<' || line[2] != '>')
        return;
    for (const EventLogLevel& level : EVENT_LOG_LEVELS) {
        // For "<3>full" the character '3' equals '0' + 3, so the result is Error and "full".
        // "<7>full" matches no row and stays Info with its prefix kept.
        if (line[1] == '0' + static_cast<int>(level.priority)) {
            priority = level.priority;
            text = line.substr(3);
            return;
        }
    }
}

CWinEventLogSink::CWinEventLogSink(const EventLogApi& api)
    : m_api(api), m_hSource(api.registerSource(nullptr, EVENT_LOG_SOURCE)) {}

CWinEventLogSink::~CWinEventLogSink() {
    if (m_hSource != nullptr)
        m_api.deregisterSource(m_hSource);
}

bool CWinEventLogSink::Write(LogPriority priority, const std::string& text) {
    if (m_hSource == nullptr)
        return false;
    const EventLogLevel& level = EventLogLevelOf(priority);
    // Held in a local because `strings` only points into its buffer, which must live until the
    // report call returns.
    const std::wstring wide = QString::fromStdString(text).toStdWString();
    LPCWSTR strings[] = {wide.c_str()};
    return m_api.report(m_hSource, level.type, 0, level.eventId, nullptr, 1, 0, strings, nullptr) !=
           0;
}

bool CWinEventLogSink::WriteLine(const std::string& line) {
    LogPriority priority = LogPriority::Info;
    std::string text;
    EventLogSplitLine(line, priority, text);
    return Write(priority, text);
}
