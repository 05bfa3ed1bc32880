// The log's writing side: control bytes kept inside their line, the two forms of a line, the
// choice between them, the bounded queue, and a writer whose reader stops reading.
#include "runtime/escape.h"
#include "service/logwriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>
#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The two texts are std::string, not char pointers, so that a case can hold a NUL byte. The name
// becomes the test's suffix and must be unique and made of letters and digits.
struct EscapeCase {
    const char* name;
    std::string text;
    std::string logged;
};

void PrintTo(const EscapeCase& c, std::ostream* os) {
    *os << c.name;
}

const EscapeCase ESCAPES[] = {
    {"PlainTextAsIs", "run started: COM 1 (/dev/ttyUSB0)", "run started: COM 1 (/dev/ttyUSB0)"},
    {"Newline", "device gone: /tmp/a\n<3>forged", "device gone: /tmp/a\\n<3>forged"},
    {"CarriageReturnAndTab", "a\rb\tc", "a\\rb\\tc"},
    {"OtherControlBytes", std::string("nul\0esc\x1b[2Jdel\x7f", 15), "nul\\x00esc\\x1B[2Jdel\\x7F"},
    {"C1ControlInUtf8",
     "a\xc2\x9b"
     "2Jb",
     "a\\u009B2Jb"},
    {"BytesThatAreNotUtf8AsHex", "u\xff.prom \xc3( \xe2\x82 \xc0\xaf",
     "u\\xFF.prom \\xC3( \\xE2\\x82 \\xC0\\xAF"},
    {"Utf8Kept", "/dev/serial/by-id/usb-Caf\xc3\xa9", "/dev/serial/by-id/usb-Caf\xc3\xa9"},
    {"BackslashKept", "\\\\.\\COM10", "\\\\.\\COM10"},
};

class LogEscapes : public testing::TestWithParam<EscapeCase> {};

TEST_P(LogEscapes, KeepOneTextOnOneLine) {
    const EscapeCase& c = GetParam();
    EXPECT_EQ(EscapeControls(c.text), c.logged);
    // The time can be 0 because the journal form prints none.
    const std::string line = LogFormatLine(LogForm::Journal, LogPriority::Error, c.text, 0);
    EXPECT_EQ(line, "<3>" + c.logged + "\n");
    // The first newline found is the last character, so the line holds exactly one.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
}

INSTANTIATE_TEST_SUITE_P(Texts, LogEscapes, testing::ValuesIn(ESCAPES),
                         [](const testing::TestParamInfo<EscapeCase>& param) {
                             return std::string(param.param.name);
                         });

// The time is built from local fields and formatted back to local time, so the expected text is
// the same in whatever zone the test runs.
TEST(LogFormat, TerminalLinesCarryLocalTimeAndALevelWord) {
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 mean December 2026.
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 24;
    local.tm_hour = 18;
    local.tm_min = 30;
    local.tm_sec = 1;
    // Lets mktime work out whether summer time applies; a fixed 0 would move the hour where
    // December falls in summer time.
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    EXPECT_EQ(LogFormatLine(LogForm::Terminal, LogPriority::Warning, "temperature alarm on", when),
              "2026-12-24 18:30:01 warning: temperature alarm on\n");
    EXPECT_EQ(LogFormatLine(LogForm::Journal, LogPriority::Warning, "temperature alarm on", when),
              "<4>temperature alarm on\n");
    const std::vector<std::pair<LogPriority, std::string>> words = {
        {LogPriority::Error, "error"},
        {LogPriority::Warning, "warning"},
        {LogPriority::Notice, "notice"},
        {LogPriority::Info, "info"}};
    for (const auto& [priority, word] : words)
        EXPECT_EQ(LogLevelWord(priority), word);
}

TEST(LogFormat, OtherStreamsGetTheJournalFormAtOnce) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    LogWriteLine(stream, LogPriority::Warning, "a warning");
    // The prefix given in the text is kept as it is, while the newline inside is escaped and one
    // is added at the end.
    LogWritePrefixedLine(stream, "<6>a reading\non two lines");
    // C requires a reposition or flush between writing and reading the same stream.
    std::rewind(stream);
    char text[128] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, stream);
    std::fclose(stream);
    EXPECT_EQ(std::string(text, n), "<4>a warning\n<6>a reading\\non two lines\n");
}

#ifndef _WIN32
// JOURNAL_STREAM as systemd sets it for descriptor `fd`.
std::string JournalStreamOf(int fd) {
    // The value is device and inode in decimal, joined by a colon.
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return {};
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

TEST(LogFormOf, TheJournalFormOnlyWhereTheStreamIsTheJournals) {
    int journal[2];
    int other[2];
    ASSERT_EQ(::pipe(journal), 0);
    ASSERT_EQ(::pipe(other), 0);
    const std::string named = JournalStreamOf(journal[1]);
    EXPECT_EQ(LogFormOf(journal[1], named.c_str()), LogForm::Journal);
    EXPECT_EQ(LogFormOf(journal[1], nullptr), LogForm::Terminal);
    // The second pipe has an inode of its own, so a well-formed value still does not match it.
    EXPECT_EQ(LogFormOf(other[1], named.c_str()), LogForm::Terminal);
    // Near misses: with "14:5021" as the right value, these are the empty string, "pipe",
    // "14:5021x", ":14:5021" and "14". Each must fall back to the terminal form, so a partial
    // match is not enough.
    for (const std::string& garbled : {std::string(), std::string("pipe"), named + "x", ":" + named,
                                       named.substr(0, named.find(':'))})
        EXPECT_EQ(LogFormOf(journal[1], garbled.c_str()), LogForm::Terminal) << garbled;
    for (int fd : {journal[0], journal[1], other[0], other[1]})
        ::close(fd);
}
#endif

// Info priority sets these entries apart from the queue's own warning, which comes out at Warning.
LogEntry Entry(const std::string& text) {
    return LogEntry{LogPriority::Info, text, 0};
}

// Pops everything, texts in order.
std::vector<std::string> Drain(CLogQueue& queue) {
    std::vector<std::string> texts;
    LogEntry entry;
    // The queue's drop warning comes out of Pop like an entry, so it lands in the texts too.
    while (queue.Pop(entry))
        texts.push_back(entry.text);
    return texts;
}

TEST(LogQueue, KeepsOrderAndItsBoundsAndCountsWhatItRefuses) {
    CLogQueue queue(3, 1000);
    EXPECT_TRUE(queue.Empty());
    EXPECT_TRUE(queue.Push(Entry("a")));
    EXPECT_TRUE(queue.Push(Entry("b")));
    EXPECT_TRUE(queue.Push(Entry("c")));
    EXPECT_FALSE(queue.Push(Entry("d")));
    EXPECT_FALSE(queue.Push(Entry("e")));
    // Read before draining: taking out the warning sets the count back to 0.
    EXPECT_EQ(queue.Dropped(), 2u);
    EXPECT_EQ(Drain(queue),
              (std::vector<std::string>{"a", "b", "c",
                                        "2 log lines dropped: the log reader was not reading"}));
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(queue.Dropped(), 0u);
}

TEST(LogQueue, TheWarningStandsWhereTheGapIs) {
    CLogQueue queue(3, 1000);
    for (const char* text : {"a", "b", "c", "lost"})
        queue.Push(Entry(text));
    LogEntry entry;
    // With "a" and "b" gone, "c" and the pending warning remain, two of three places. "d" takes
    // the third, so "e" is refused and opens a second gap, counted apart from the first: two
    // warnings of 1, not one of 2.
    ASSERT_TRUE(queue.Pop(entry));
    ASSERT_TRUE(queue.Pop(entry));
    // Room for the warning and the line after it, and then no more.
    EXPECT_TRUE(queue.Push(Entry("d")));
    EXPECT_FALSE(queue.Push(Entry("e")));
    std::vector<std::string> texts;
    std::vector<LogPriority> priorities;
    while (queue.Pop(entry)) {
        texts.push_back(entry.text);
        priorities.push_back(entry.priority);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "c", "1 log line dropped: the log reader was not reading", "d",
                         "1 log line dropped: the log reader was not reading"}));
    EXPECT_EQ(priorities, (std::vector<LogPriority>{LogPriority::Info, LogPriority::Warning,
                                                    LogPriority::Info, LogPriority::Warning}));
}

TEST(LogQueue, BytesBoundItToo) {
    // The limit of 100 lines is out of reach here, so the bytes decide: 5 + 5 fills the 10 exactly
    // and is accepted, and one byte more is refused.
    CLogQueue queue(100, 10);
    EXPECT_TRUE(queue.Push(Entry("12345")));
    EXPECT_TRUE(queue.Push(Entry("12345")));
    EXPECT_FALSE(queue.Push(Entry("1")));
    EXPECT_FALSE(queue.Push(Entry(std::string(11, 'x')))) << "a line larger than the queue";
    EXPECT_EQ(queue.Dropped(), 2u);
}

#ifndef _WIN32
// A reader that reads nothing: the writer's caller goes on, the lines beyond the pipe and the
// queue are counted, and once the reader reads, the lines come in order with the count where
// the gap is.
TEST(LogWriter, AReaderThatStopsReadingHoldsUpNoCaller) {
    // Must be well above what pipe and queue hold together. At 10 to 12 bytes a line, 4096 bytes
    // take about 350 lines, and the queue 10 more.
    constexpr int LINES = 2000;
    constexpr std::size_t QUEUE = 10;
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_GT(::fcntl(ends[0], F_SETPIPE_SZ, 4096), 0);
    std::vector<std::string> lines;
    {
        // The inner scope ends the writer's life before its descriptor is closed below.
        CLogWriter writer(ends[1], LogForm::Journal, QUEUE);
        // Line by line until the pipe is full and a line waits; then all the rest at once.
        int next = 0;
        while (next < LINES) {
            writer.Write(LogPriority::Info, "line " + std::to_string(next++));
            // Flushing after each line keeps the queue from overflowing early: the first line that
            // cannot leave within a second shows that the pipe is full.
            if (!writer.Flush(1000))
                break;
        }
        ASSERT_LT(next, LINES) << "the pipe never filled up";
        // Nothing is read during this loop, so no room comes free and the refused lines form a
        // single gap at the end.
        while (next < LINES)
            writer.Write(LogPriority::Info, "line " + std::to_string(next++));
        EXPECT_FALSE(writer.Flush(100)) << "the pipe is full, the lines wait";

        // Now read, until the writer has nothing left.
        ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
        std::string pending;
        char buffer[4096];
        for (;;) {
            // Flush is asked before the pipe is emptied: when it reports everything written, the
            // read loop below still collects the last bytes. The other way round, the loop could
            // end with lines left in the pipe.
            const bool written = writer.Flush(0);
            // The read end is non-blocking, so an empty pipe ends this loop with -1 instead of
            // hanging the test.
            for (ssize_t n = 0; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
                pending.append(buffer, static_cast<std::size_t>(n));
            if (written)
                break;
            // Waits up to 100 ms for new bytes rather than spinning.
            pollfd p{ends[0], POLLIN, 0};
            ::poll(&p, 1, 100);
        }
        // Written only once the backlog and its warning are out, so it must come after both.
        writer.Write(LogPriority::Notice, "after");
        ASSERT_TRUE(writer.Flush(5000));
        // A successful Flush means the line is already in the pipe, so this non-blocking read
        // finds it.
        const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        pending.append(buffer, static_cast<std::size_t>(n));
        // Lines are cut only now because a read may end in the middle of one.
        for (std::size_t nl = pending.find('\n'); nl != std::string::npos;
             nl = pending.find('\n')) {
            lines.push_back(pending.substr(0, nl));
            pending.erase(0, nl + 1);
        }
    }
    ::close(ends[0]);
    ::close(ends[1]);

    // Lines 0..k-1, the warning for the rest, then the line written after.
    ASSERT_GE(lines.size(), QUEUE + 2);
    const std::size_t k = lines.size() - 2;
    for (std::size_t i = 0; i < k; ++i)
        ASSERT_EQ(lines[i], "<6>line " + std::to_string(i));
    EXPECT_EQ(lines[k], "<4>" + std::to_string(LINES - k) +
                            " log lines dropped: the log reader was not reading");
    EXPECT_EQ(lines[k + 1], "<5>after");
}
#endif

} // namespace
