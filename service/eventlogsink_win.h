// The Windows Event Log as the destination of the service's event lines: the Application log,
// source norvak-monitord, each line at the level of its journal priority.
#pragma once

#include "service/eventlog.h"

#include <windows.h>

#include <string>

// The Event Log source, also the service's name.
constexpr wchar_t EVENT_LOG_SOURCE[] = L"norvak-monitord";

// The three Event Log entries the sink calls, as advapi32 exports them; tests put in a
// recorder.
struct EventLogApi {
    HANDLE(WINAPI* registerSource)(LPCWSTR server, LPCWSTR source);
    BOOL(WINAPI* report)
    (HANDLE source, WORD type, WORD category, DWORD eventId, PSID user, WORD stringCount,
     DWORD dataSize, LPCWSTR* strings, LPVOID data);
    BOOL(WINAPI* deregisterSource)(HANDLE source);
};

// The system's entries.
extern const EventLogApi EVENT_LOG_SYSTEM;

// How one journal priority shows in the Event Log: its type and the message of the table
// built into norvak-monitord.exe (eventlog_win.mc) that shows its text.
struct EventLogLevel {
    LogPriority priority;
    WORD type;
    DWORD eventId;
};

// One row for each priority.
extern const EventLogLevel EVENT_LOG_LEVELS[4];

// The row of `priority`.
const EventLogLevel& EventLogLevelOf(LogPriority priority);

// Splits a line as CEventLog gives it ("<n>text") into its priority and text; a line without
// a known prefix is Info and kept whole.
void EventLogSplitLine(const std::string& line, LogPriority& priority, std::string& text);

class CWinEventLogSink {
public:
    // Registers the event source; without one (no Event Log service) lines are dropped.
    explicit CWinEventLogSink(const EventLogApi& api = EVENT_LOG_SYSTEM);
    ~CWinEventLogSink();
    CWinEventLogSink(const CWinEventLogSink&) = delete;
    CWinEventLogSink& operator=(const CWinEventLogSink&) = delete;

    // Reports `text` (UTF-8) as one event at the level of `priority`; false when it could not.
    bool Write(LogPriority priority, const std::string& text);
    // Reports a line as CEventLog gives it.
    bool WriteLine(const std::string& line);

private:
    const EventLogApi& m_api;
    HANDLE m_hSource;
};
