// The history file: its rows, the reader, the start's repair of a torn end, the rotation at
// local midnight on a fake clock, and a writer that never holds up the monitor.
#include "pathcases.h"
#include "writegate.h"

#include "runtime/history.h"
#include "runtime/history_file.h"
#include "runtime/history_read.h"

#include <QDate>
#include <QDateTime>
#include <QTemporaryDir>
#include <QTime>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr int WAIT_MS = 5000;
const std::string HEADER = HISTORY_HEADER;

std::int64_t Utc(const char* text) {
    return *HistoryParseTime(text);
}

// Local time `time` ("HH:MM:SS.zzz") of the local day `date` ("YYYY-MM-DD").
std::int64_t Local(const char* date, const char* time) {
    return QDateTime(QDate::fromString(QString::fromLatin1(date), Qt::ISODate),
                     QTime::fromString(QString::fromLatin1(time), QStringLiteral("HH:mm:ss.zzz")),
                     Qt::LocalTime)
        .toMSecsSinceEpoch();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

HistoryRow Row(std::int64_t timeMs, std::uint32_t address, std::int32_t temperature) {
    HistoryRow row;
    row.timeMs = timeMs;
    row.address = address;
    row.temperature = temperature;
    row.freePct = 50;
    row.tempAlarm = 0;
    row.diskAlarm = 0;
    return row;
}

// The row `text` parsed back; a failure when it is not exactly one row.
HistoryRow ParseRow(const std::string& text) {
    std::vector<std::string> fields;
    HistoryRow row;
    EXPECT_EQ(HistorySplitRow(text, 0, fields), text.size());
    EXPECT_TRUE(HistoryRowFromFields(fields, row)) << text;
    return row;
}

struct RowCase {
    const char* name;
    HistoryRow row;
    std::string text;
};

TEST(HistoryRowText, Table) {
    const std::int64_t t = Utc("2027-01-03T08:15:02.123Z");
    HistoryRow plain = Row(t, 1, 25);
    HistoryRow comma = Row(t, 2, 25);
    comma.name = "Kiln 1, north";
    HistoryRow quote = Row(t, 3, 25);
    quote.name = "Kiln \"A\"";
    HistoryRow lines = Row(t, 4, 25);
    lines.name = "two\r\nlines";
    HistoryRow failedRead = Row(t, 5, 0);
    failedRead.temperature.reset();
    failedRead.readCode = MODULE_ERR_REPLY;
    failedRead.tempAlarm = 1;
    failedRead.output0 = 1;
    HistoryRow failedDisk = Row(t, 6, 25);
    failedDisk.freePct.reset();
    failedDisk.diskAlarm = 1;
    failedDisk.output1 = 1;
    HistoryRow cold = Row(t, 7, -12);
    HistoryRow cutShort = Row(t, 8, 25);
    cutShort.tempAlarm.reset();
    cutShort.diskAlarm.reset();
    cutShort.freePct.reset();
    HistoryRow leapDay = Row(Utc("2028-02-29T23:59:59.999Z"), 255, 99);

    const RowCase cases[] = {
        {"plain", plain, "2027-01-03T08:15:02.123Z,1,,25,0,50,0,0,0,0\r\n"},
        {"a name with a comma", comma,
         "2027-01-03T08:15:02.123Z,2,\"Kiln 1, north\",25,0,50,0,0,0,0\r\n"},
        {"a name with quotes", quote,
         "2027-01-03T08:15:02.123Z,3,\"Kiln \"\"A\"\"\",25,0,50,0,0,0,0\r\n"},
        {"a name of two lines", lines,
         "2027-01-03T08:15:02.123Z,4,\"two\r\nlines\",25,0,50,0,0,0,0\r\n"},
        {"a failed read", failedRead,
         "2027-01-03T08:15:02.123Z,5,,," + std::to_string(MODULE_ERR_REPLY) + ",50,1,0,1,0\r\n"},
        {"a failed disk query", failedDisk, "2027-01-03T08:15:02.123Z,6,,25,0,,0,1,0,1\r\n"},
        {"below zero", cold, "2027-01-03T08:15:02.123Z,7,,-12,0,50,0,0,0,0\r\n"},
        {"a tick that ended before its alarms", cutShort,
         "2027-01-03T08:15:02.123Z,8,,25,0,,,,0,0\r\n"},
        {"a leap day's last millisecond", leapDay,
         "2028-02-29T23:59:59.999Z,255,,99,0,50,0,0,0,0\r\n"},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HistoryFormatRow(c.row), c.text);
        EXPECT_EQ(ParseRow(c.text), c.row);
    }
}

// The reading and the alarms as the tick decided them, the outputs as the module last took
// them (an output command that failed leaves the record's output where it was).
TEST(HistoryRowText, ATicksRow) {
    CMonitorRecord rec;
    rec.m_nAddress = 9;
    rec.m_nTemperature = 9999; // what a failed read leaves
    rec.m_dwFreeDiskPct = 12;
    rec.m_nTempAlarm = 0;
    rec.m_nDiskAlarm = 1;
    MonitorTickReport report;
    report.read = true;
    report.readStatus = MODULE_ERR_REPLY;
    report.tempChecked = true;
    report.tempAlarm = 1;
    report.diskQueried = true;
    report.diskQueryOk = true;
    report.diskAlarm = 1;
    const HistoryRow row = HistoryRowOf(1000, "Kiln", rec, report);
    EXPECT_EQ(HistoryFormatRow(row), "1970-01-01T00:00:01.000Z,9,Kiln,," +
                                         std::to_string(MODULE_ERR_REPLY) + ",12,1,1,0,1\r\n");
}

TEST(HistoryParseText, HeaderTornRowSinceAndRowsItCannotRead) {
    const std::int64_t t = Utc("2027-01-03T08:00:00.000Z");
    const std::string rows = HistoryFormatRow(Row(t, 1, 20)) +
                             HistoryFormatRow(Row(t + 1000, 1, 21)) +
                             "2027-01-03T08:00:01.500Z,1,,x,0,50,0,0,0,0\r\n" + // not a number
                             "\r\n" + HistoryFormatRow(Row(t + 2000, 1, 22));
    struct Case {
        const char* name;
        std::string text;
        std::int64_t since;
        std::vector<std::int32_t> temperatures;
        std::size_t skipped;
        bool torn;
    };
    const Case cases[] = {
        {"whole", HEADER + rows, 0, {20, 21, 22}, 2, false},
        {"since the second", HEADER + rows, t + 1000, {21, 22}, 2, false},
        {"torn in the time", HEADER + rows + "2027-01-03T08:0", 0, {20, 21, 22}, 2, true},
        {"torn before its LF",
         HEADER + rows + "2027-01-03T08:00:03.000Z,1,,2\r",
         0,
         {20, 21, 22},
         2,
         true},
        {"torn in a quoted name",
         HEADER + rows + "2027-01-03T08:00:03.000Z,1,\"Kiln\r\n",
         0,
         {20, 21, 22},
         2,
         true},
        {"a torn header", HEADER.substr(0, 10), 0, {}, 0, true},
        {"no header", rows, 0, {20, 21, 22}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HistoryReadResult result = HistoryParseText(c.text, c.since);
        std::vector<std::int32_t> temperatures;
        for (const HistoryRow& row : result.rows)
            temperatures.push_back(row.temperature.value_or(-1));
        EXPECT_EQ(temperatures, c.temperatures);
        EXPECT_EQ(result.skipped, c.skipped);
        EXPECT_EQ(result.torn, c.torn);
    }
}

class HistoryFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    std::string Path(const std::string& name = "history.csv") const {
        return m_dir.path().toStdString() + "/" + name;
    }
    QTemporaryDir m_dir;
};

// The search from the end finds the same rows as a parse of the whole file, wherever `since`
// falls: before the first row, on a row, between two, after the last.
TEST_F(HistoryFileTest, TheSearchFindsWhatTheWholeFileHolds) {
    const std::int64_t start = Utc("2027-01-03T00:00:00.000Z");
    std::string text = HEADER;
    constexpr int SECONDS = 2000;
    constexpr std::uint32_t MODULES = 40;
    for (int s = 0; s < SECONDS; ++s) {
        for (std::uint32_t a = 1; a <= MODULES; ++a) {
            HistoryRow row = Row(start + s * 1000 + a, a, s % 100);
            if (a == 7)
                row.name = "line\none, \"7\""; // a row of two lines
            text += HistoryFormatRow(row);
        }
    }
    WriteFile(Path(), text);
    const std::int64_t sinces[] = {start - 5000,
                                   start,
                                   start + 1000 * 1234 + 7,
                                   start + 1000 * 1500 + 500,
                                   start + 1000 * SECONDS - 980,
                                   start + 1000 * SECONDS};
    const HistoryReadResult whole = HistoryParseText(text, 0);
    ASSERT_EQ(whole.rows.size(), std::size_t{SECONDS} * MODULES);
    for (const std::int64_t since : sinces) {
        SCOPED_TRACE(HistoryFormatTime(since));
        std::vector<HistoryRow> expected;
        std::copy_if(whole.rows.begin(), whole.rows.end(), std::back_inserter(expected),
                     [&](const HistoryRow& row) { return row.timeMs >= since; });
        const HistoryReadResult found = HistoryReadFile(Path(), since);
        EXPECT_TRUE(found.error.empty()) << found.error;
        EXPECT_EQ(found.skipped, 0u);
        ASSERT_EQ(found.rows.size(), expected.size());
        EXPECT_TRUE(found.rows == expected);
    }
    EXPECT_TRUE(HistoryReadFile(Path("absent.csv"), 0).rows.empty());
}

// Across local midnight the rotated file of the day before is read first; an older one is not.
TEST_F(HistoryFileTest, TheWindowReachesIntoTheDayBefore) {
    const auto file = [](const std::vector<std::int64_t>& times) {
        std::string text = HEADER;
        for (const std::int64_t t : times)
            text += HistoryFormatRow(Row(t, 1, 20));
        return text;
    };
    WriteFile(Path("history.csv.2027-01-01"), file({Local("2027-01-01", "23:50:00.000")}));
    WriteFile(Path("history.csv.2027-01-02"),
              file({Local("2027-01-02", "23:30:00.000"), Local("2027-01-02", "23:45:00.000"),
                    Local("2027-01-02", "23:59:59.999")}));
    WriteFile(Path(),
              file({Local("2027-01-03", "00:00:00.000"), Local("2027-01-03", "00:20:00.000")}));
    const HistoryReadResult result = HistoryReadSince(Path(), Local("2027-01-02", "23:40:00.000"),
                                                      Local("2027-01-03", "00:40:00.000"));
    std::vector<std::string> times;
    for (const HistoryRow& row : result.rows)
        times.push_back(HistoryLocalDate(row.timeMs) + " " +
                        QDateTime::fromMSecsSinceEpoch(row.timeMs, Qt::LocalTime)
                            .time()
                            .toString(QStringLiteral("HH:mm"))
                            .toStdString());
    EXPECT_EQ(times, (std::vector<std::string>{"2027-01-02 23:45", "2027-01-02 23:59",
                                               "2027-01-03 00:00", "2027-01-03 00:20"}));
}

// Before its first row the file is made whole: a torn last row is cut back to the end of the
// last complete row, so no part of it (a number cut short, an open quote) stays.
TEST_F(HistoryFileTest, ATornEndIsCutBackBeforeTheFirstRow) {
    const std::string row1 = HistoryFormatRow(Row(Utc("2027-01-03T08:00:00.000Z"), 1, 20));
    const std::string row2 = HistoryFormatRow(Row(Utc("2027-01-03T08:00:01.000Z"), 1, 21));
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        {"no file", "", HEADER + row2},
        {"the header only", HEADER, HEADER + row2},
        {"a torn header", HEADER.substr(0, 12), HEADER + row2},
        {"a complete row", HEADER + row1, HEADER + row1 + row2},
        {"torn in its time", HEADER + row1 + "2027-01-03T08:0", HEADER + row1 + row2},
        {"torn in its temperature", HEADER + row1 + "2027-01-03T08:00:00.500Z,1,,2",
         HEADER + row1 + row2},
        {"torn in a quoted name after a line end",
         HEADER + row1 + "2027-01-03T08:00:00.500Z,1,\"Kiln\r\n", HEADER + row1 + row2},
        {"torn after a long file", HEADER + std::string(200000, 'x') + "\r\n" + row1 + "2027-01",
         HEADER + std::string(200000, 'x') + "\r\n" + row1 + row2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Path());
        if (!c.before.empty())
            WriteFile(Path(), c.before);
        CHistoryFile file(Path(), 0);
        std::string error;
        ASSERT_TRUE(file.Append(row2, error)) << error;
        EXPECT_EQ(ReadFile(Path()), c.after);
        EXPECT_EQ(HistoryParseText(ReadFile(Path()), 0).torn, false);
    }
}

// A row of a fake clock's day after the last row's goes to a fresh file, the old one renamed
// after its local day; rotated files past the days kept are removed, and nothing else is:
// not a name of another form, not a date that is none, not a link.
TEST_F(HistoryFileTest, RotationAtLocalMidnightOnAFakeClock) {
    CMonitorRecord rec;
    rec.m_nAddress = 1;
    MonitorTickReport report;
    report.read = true;
    for (const std::uint32_t keep : {30u, 0u}) {
        SCOPED_TRACE("keep " + std::to_string(keep));
        for (const fs::directory_entry& entry : fs::directory_iterator(m_dir.path().toStdString()))
            fs::remove(entry.path());
        const std::vector<std::string> planted = {
            "history.csv.2026-12-03",     "history.csv.2026-12-04", "history.csv.backup",
            "history.csv.2027-01-02.old", "history.csv.2026-13-01", "xhistory.csv.2026-01-01"};
        for (const std::string& name : planted)
            WriteFile(Path(name), "kept\n");
#ifndef _WIN32
        fs::create_symlink(Path("history.csv.backup"), Path("history.csv.2026-01-01"));
#endif
        std::int64_t now = Local("2027-01-02", "23:59:59.500");
        {
            CHistoryWriter writer(Path(), keep, 1, {}, [&now] { return now; });
            writer.OnTick(rec, report);
            ASSERT_TRUE(writer.Flush(WAIT_MS));
            now = Local("2027-01-03", "00:00:00.200");
            writer.OnTick(rec, report);
            ASSERT_TRUE(writer.Flush(WAIT_MS));
        }
        const HistoryReadResult day1 = HistoryReadFile(Path("history.csv.2027-01-02"), 0);
        ASSERT_EQ(day1.rows.size(), 1u);
        EXPECT_EQ(day1.rows[0].timeMs, Local("2027-01-02", "23:59:59.500"));
        const HistoryReadResult day2 = HistoryReadFile(Path(), 0);
        ASSERT_EQ(day2.rows.size(), 1u);
        EXPECT_EQ(day2.rows[0].timeMs, Local("2027-01-03", "00:00:00.200"));
        // 30 days before 2027-01-03 is 2026-12-04: that day is kept, the one before it goes.
        EXPECT_EQ(fs::exists(Path("history.csv.2026-12-03")), keep == 0);
        for (const std::string& name : planted) {
            if (name != "history.csv.2026-12-03") {
                EXPECT_TRUE(fs::exists(Path(name))) << name;
            }
        }
#ifndef _WIN32
        EXPECT_TRUE(fs::is_symlink(Path("history.csv.2026-01-01")));
#endif
        // A start on a later day finds the last row's day in the file and rotates it first.
        now = Local("2027-01-05", "10:00:00.000");
        {
            CHistoryWriter writer(Path(), keep, 1, {}, [&now] { return now; });
            writer.OnTick(rec, report);
            ASSERT_TRUE(writer.Flush(WAIT_MS));
        }
        EXPECT_EQ(HistoryReadFile(Path("history.csv.2027-01-03"), 0).rows.size(), 1u);
        EXPECT_EQ(HistoryReadFile(Path(), 0).rows.size(), 1u);
        EXPECT_EQ(ReadFile(Path("history.csv.2027-01-02")).substr(0, HEADER.size()), HEADER);
    }
}

// Rows that arrive while the writer is stuck are gathered, an hour's worth, then dropped and
// counted: one log line when dropping begins and one when rows are taken again. No tick
// waits: every row below is handed over while the first write still waits at the gate.
TEST(HistoryWriter, AStuckWriterGathersRowsThenDropsAndCountsThem) {
    const auto gate = std::make_shared<CWriteGate>();
    std::vector<std::pair<bool, std::string>> log;
    std::int64_t now = Utc("2027-01-03T08:00:00.000Z");
    CMonitorRecord rec;
    MonitorTickReport report;
    report.read = true;
    {
        CHistoryWriter writer(
            "h.csv", 0, 1,
            [&log](bool failing, const std::string& text) { log.emplace_back(failing, text); },
            [&now] { return now += 1000; },
            [gate](const std::string& row, std::string& /*error*/) {
                gate->Pass(row);
                return true;
            },
            GATE_MAX_WAIT_MS * 2);
        gate->Close();
        writer.OnTick(rec, report);
        ASSERT_TRUE(gate->WaitForWaiting(WAIT_MS));
        constexpr std::size_t DROPPED = 5;
        for (std::size_t i = 0; i < HISTORY_QUEUE_SECONDS + DROPPED; ++i)
            writer.OnTick(rec, report);
        EXPECT_TRUE(gate->Passed().empty()) << "the ticks went on while the write waited";
        ASSERT_EQ(log.size(), 1u);
        EXPECT_TRUE(log[0].first);
        EXPECT_EQ(log[0].second, "history file h.csv: its writes are an hour behind; new rows "
                                 "are dropped");
        gate->Open();
        ASSERT_TRUE(writer.Flush(WAIT_MS));
        writer.OnTick(rec, report);
        ASSERT_TRUE(writer.Flush(WAIT_MS));
        ASSERT_EQ(log.size(), 2u);
        EXPECT_FALSE(log[1].first);
        EXPECT_EQ(log[1].second, "history file h.csv: rows are taken again after 5 were dropped");
    }
    const std::vector<std::string> passed = gate->Passed();
    ASSERT_EQ(passed.size(), 1 + HISTORY_QUEUE_SECONDS + 1);
    // In order, the first after the stuck one and the last the one taken after the drops.
    EXPECT_EQ(passed[1].substr(0, HISTORY_TIME_CHARS), "2027-01-03T08:00:02.000Z");
    EXPECT_EQ(passed.back().substr(0, HISTORY_TIME_CHARS),
              HistoryFormatTime(Utc("2027-01-03T08:00:00.000Z") +
                                1000 * std::int64_t(HISTORY_QUEUE_SECONDS + 7)));
}

#ifndef _WIN32
// The history file meets what the metrics file meets at its path, and is refused alike; a
// file of ours that is no history file is not written to either.
OwnFileWay HistoryWay() {
    const std::string row = HistoryFormatRow(Row(Utc("2027-01-03T08:00:00.000Z"), 1, 20));
    return {"history.csv",
            HistoryCheckPath,
            [row](const std::string& path, std::string& error) {
                return CHistoryFile(path, 0).Append(row, error);
            },
            HEADER,
            [row](const std::string& before) { return (before.empty() ? HEADER : before) + row; },
            {}};
}

TEST(HistoryPath, OnlyOurOwnRegularHistoryFileIsWritten) {
    std::vector<PathCase> cases = OwnFilePathCases(HEADER);
    cases.push_back(
        {"a file of ours that is not a history file",
         [](const std::string&, const std::string& path) { WriteFile(path, "notes\n"); },
         " is not a history file (its first line is not the header " +
             HEADER.substr(0, HEADER.size() - 2) + ")",
         {}});
    RunPathCases(HistoryWay(), cases);
}

TEST(HistoryPath, DevicesAndOtherUsersFilesAreNotWritten) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a device or a file of another user needs root (CI runs as root)";
    RunPathCases(HistoryWay(), RootPathCases(HEADER));
}
#endif

} // namespace
