// The Windows service's pieces in-process: the Event Log sink as ReportEventW receives it,
// the message table built into norvak-monitord.exe as Event Viewer reads it, and the service's
// command line as Windows splits it again.
#include "service/serviceinstall_win.h"

#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <vector>

// After the monitor's headers: windows.h renames MessageBox and GetDiskFreeSpace.
#include "service/eventlogsink_win.h"

#include <shellapi.h>

namespace {

// Every call the sink made, as the Event Log would have received it.
struct ReportedEvent {
    WORD type;
    DWORD eventId;
    std::vector<std::wstring> strings;
};
std::wstring g_source;
std::vector<ReportedEvent> g_events;
int g_nDeregistered = 0;
bool g_bRefuseSource = false;
HANDLE const FAKE_SOURCE = reinterpret_cast<HANDLE>(0x1234);

HANDLE WINAPI RecordRegister(LPCWSTR server, LPCWSTR source) {
    EXPECT_EQ(server, nullptr) << "the local machine's log";
    g_source = source;
    return g_bRefuseSource ? nullptr : FAKE_SOURCE;
}
BOOL WINAPI RecordReport(HANDLE source, WORD type, WORD category, DWORD eventId, PSID user,
                         WORD count, DWORD dataSize, LPCWSTR* strings, LPVOID data) {
    EXPECT_EQ(source, FAKE_SOURCE);
    EXPECT_EQ(category, 0);
    EXPECT_EQ(user, nullptr);
    EXPECT_EQ(dataSize, 0u);
    EXPECT_EQ(data, nullptr);
    ReportedEvent event{type, eventId, {}};
    for (WORD i = 0; i < count; ++i)
        event.strings.emplace_back(strings[i]);
    g_events.push_back(event);
    return TRUE;
}
BOOL WINAPI RecordDeregister(HANDLE source) {
    EXPECT_EQ(source, FAKE_SOURCE);
    ++g_nDeregistered;
    return TRUE;
}
const EventLogApi RECORDER = {RecordRegister, RecordReport, RecordDeregister};

class EventLogSink : public testing::Test {
protected:
    void SetUp() override {
        g_source.clear();
        g_events.clear();
        g_nDeregistered = 0;
        g_bRefuseSource = false;
    }
};

// The journal's priorities and the Event Log's levels: one table for both systems.
struct LevelCase {
    const char* line;
    WORD type;
    DWORD eventLowWord; // the id Event Viewer shows
    const wchar_t* text;
};
const LevelCase LEVELS[] = {
    {"<3>device gone: COM1", EVENTLOG_ERROR_TYPE, 3, L"device gone: COM1"},
    {"<4>temperature alarm on: 45 C", EVENTLOG_WARNING_TYPE, 4, L"temperature alarm on: 45 C"},
    {"<5>run started: COM 1", EVENTLOG_INFORMATION_TYPE, 5, L"run started: COM 1"},
    {"<6>reading: 25 C", EVENTLOG_INFORMATION_TYPE, 6, L"reading: 25 C"},
    // Not a prefix of ours: information, the line kept whole.
    {"<9>odd", EVENTLOG_INFORMATION_TYPE, 6, L"<9>odd"},
    {"no prefix", EVENTLOG_INFORMATION_TYPE, 6, L"no prefix"},
    // UTF-8 arrives as UTF-16.
    {"<5>C:\\Temp\\m\xc3\xa9tric.prom written", EVENTLOG_INFORMATION_TYPE, 5,
     L"C:\\Temp\\m\u00e9tric.prom written"},
};

TEST_F(EventLogSink, EachLineIsOneEventAtItsLevel) {
    {
        CWinEventLogSink sink(RECORDER);
        EXPECT_EQ(g_source, L"norvak-monitord");
        for (const LevelCase& c : LEVELS)
            EXPECT_TRUE(sink.WriteLine(c.line)) << c.line;
    }
    EXPECT_EQ(g_nDeregistered, 1);
    ASSERT_EQ(g_events.size(), std::size(LEVELS));
    for (std::size_t i = 0; i < g_events.size(); ++i) {
        SCOPED_TRACE(LEVELS[i].line);
        EXPECT_EQ(g_events[i].type, LEVELS[i].type);
        EXPECT_EQ(g_events[i].eventId & 0xFFFF, LEVELS[i].eventLowWord);
        EXPECT_EQ(g_events[i].eventId,
                  EventLogLevelOf(static_cast<LogPriority>(LEVELS[i].eventLowWord)).eventId);
        ASSERT_EQ(g_events[i].strings.size(), 1u);
        EXPECT_EQ(g_events[i].strings[0], LEVELS[i].text);
    }
}

TEST_F(EventLogSink, WithoutASourceLinesAreDroppedNotReported) {
    g_bRefuseSource = true;
    {
        CWinEventLogSink sink(RECORDER);
        EXPECT_FALSE(sink.Write(LogPriority::Error, "lost"));
    }
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(g_nDeregistered, 0);
}

// Event Viewer formats an event with the message of its id from EventMessageFile, the
// program itself: each level's message must be there and show the text as it is.
TEST(EventLogMessages, TheProgramHoldsAMessageForEveryLevel) {
    std::wstring path = QString::fromUtf8(NORVAK_MONITORD_EXE).toStdWString();
    for (wchar_t& c : path)
        c = c == L'/' ? L'\\' : c;
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr) << "error " << GetLastError();
    for (const EventLogLevel& level : EVENT_LOG_LEVELS) {
        SCOPED_TRACE(static_cast<int>(level.priority));
        const wchar_t* inserts[] = {L"output 0 command acknowledged again"};
        wchar_t text[256] = {};
        const DWORD length =
            FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, module,
                           level.eventId, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, 256,
                           reinterpret_cast<va_list*>(const_cast<wchar_t**>(inserts)));
        ASSERT_GT(length, 0u) << "no message " << std::hex << level.eventId << ": error "
                              << std::dec << GetLastError();
        std::wstring shown(text, length);
        while (!shown.empty() && (shown.back() == L'\n' || shown.back() == L'\r'))
            shown.pop_back();
        EXPECT_EQ(shown, inserts[0]);
        // The id's severity bits agree with the level Event Viewer shows.
        const DWORD severity = level.eventId >> 30;
        EXPECT_EQ(severity, level.type == EVENTLOG_ERROR_TYPE     ? 3u
                            : level.type == EVENTLOG_WARNING_TYPE ? 2u
                                                                  : 1u);
    }
    FreeLibrary(module);
}

// Arguments the service's command line must give back unchanged.
TEST(ServiceCommandLine, EveryArgumentComesBackAsGiven) {
    const QStringList args = {
        QStringLiteral("norvak-monitord.exe"),
        QStringLiteral("--install-service"),
        QStringLiteral("--com"),
        QStringLiteral("3"),
        QStringLiteral("--metrics-file"),
        QStringLiteral("C:\\Program Files\\textfile inputs\\norvak.prom"),
        QStringLiteral("--metrics-file=C:\\a \"quoted\" dir\\"),
        QStringLiteral("C:\\ends in backslashes\\\\"),
        QStringLiteral("back\\\\\"slash"),
        QStringLiteral(""),
        QStringLiteral("tab\there"),
    };
    const std::wstring program = L"C:\\Program Files\\norvak-monitor\\bin\\norvak-monitord.exe";
    const std::wstring line = WinServiceCommandLine(program, args);
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(argv, nullptr);
    std::vector<std::wstring> back(argv, argv + count);
    LocalFree(argv);
    std::vector<std::wstring> want = {program};
    for (int i = 2; i < args.size(); ++i)
        want.push_back(args[i].toStdWString());
    EXPECT_EQ(back, want) << QString::fromStdWString(line).toStdString();
    EXPECT_EQ(line.rfind(L"\"" + program + L"\" --com 3 ", 0), 0u) << "the program in quotes";
}

} // namespace
