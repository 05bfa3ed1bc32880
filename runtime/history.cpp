// History rows: their text, and the listener that hands them to the writer's thread.
#include "runtime/history.h"

#include "runtime/history_file.h"
#include "runtime/metrics.h"

#include <QDateTime>

#include <chrono>
#include <cstdio>
#include <memory>
#include <utility>

namespace {

constexpr std::int64_t MS_PER_DAY = 86400000;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

CivilDate CivilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

// The digits text[at..at+count) as a number; -1 when one is not a digit.
int Digits(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool NeedsQuotes(std::string_view text) {
    return text.find_first_of(",\"\r\n") != std::string_view::npos;
}

template <typename T> void Optional(std::string& out, const std::optional<T>& value) {
    if (value)
        out += std::to_string(*value);
}

std::int64_t SystemNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

std::string HistoryFormatTime(std::int64_t ms) {
    const std::int64_t days = (ms >= 0 ? ms : ms - (MS_PER_DAY - 1)) / MS_PER_DAY;
    const std::int64_t inDay = ms - days * MS_PER_DAY;
    const CivilDate date = CivilFromDays(days);
    char text[40];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02d.%03dZ",
                  static_cast<long long>(date.year), date.month, date.day,
                  static_cast<int>(inDay / 3600000), static_cast<int>(inDay / 60000 % 60),
                  static_cast<int>(inDay / 1000 % 60), static_cast<int>(inDay % 1000));
    return text;
}

std::optional<std::int64_t> HistoryParseTime(std::string_view text) {
    if (text.size() != HISTORY_TIME_CHARS || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != '.' || text[23] != 'Z')
        return std::nullopt;
    const int year = Digits(text, 0, 4);
    const int month = Digits(text, 5, 2);
    const int day = Digits(text, 8, 2);
    const int hour = Digits(text, 11, 2);
    const int minute = Digits(text, 14, 2);
    const int second = Digits(text, 17, 2);
    const int milli = Digits(text, 20, 3);
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59 || milli < 0)
        return std::nullopt;
    const std::int64_t days =
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return days * MS_PER_DAY + ((hour * 60 + minute) * 60 + second) * std::int64_t{1000} + milli;
}

std::string HistoryFormatRow(const HistoryRow& row) {
    std::string out = HistoryFormatTime(row.timeMs);
    out += ',';
    out += std::to_string(row.address);
    out += ',';
    if (NeedsQuotes(row.name)) {
        out += '"';
        for (const char c : row.name) {
            if (c == '"')
                out += '"';
            out += c;
        }
        out += '"';
    } else {
        out += row.name;
    }
    out += ',';
    Optional(out, row.temperature);
    out += ',';
    out += std::to_string(row.readCode);
    out += ',';
    Optional(out, row.freePct);
    out += ',';
    Optional(out, row.tempAlarm);
    out += ',';
    Optional(out, row.diskAlarm);
    out += ',';
    out += std::to_string(row.output0);
    out += ',';
    out += std::to_string(row.output1);
    out += "\r\n";
    return out;
}

HistoryRow HistoryRowOf(std::int64_t timeMs, const std::string& name, const CMonitorRecord& rec,
                        const MonitorTickReport& report) {
    HistoryRow row;
    row.timeMs = timeMs;
    row.address = rec.m_nAddress;
    row.name = name;
    row.readCode = report.readStatus;
    if (report.read && report.readStatus == MODULE_OK)
        row.temperature = rec.m_nTemperature;
    if (report.diskQueried && report.diskQueryOk)
        row.freePct = rec.m_dwFreeDiskPct;
    if (report.tempChecked)
        row.tempAlarm = report.tempAlarm;
    if (report.diskQueried)
        row.diskAlarm = report.diskAlarm;
    row.output0 = rec.m_nTempAlarm;
    row.output1 = rec.m_nDiskAlarm;
    return row;
}

std::string HistoryLocalDate(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime)
        .date()
        .toString(Qt::ISODate)
        .toStdString();
}

bool HistoryCheckPath(const std::string& path, std::string& error) {
    if (!MetricsCheckPath(path, error))
        return false;
    error = HistoryCheckFile(path);
    return error.empty();
}

namespace {

CFileWriterThread::WriteFn FileAppend(const std::string& path, std::uint32_t keepDays) {
    // Shared by the copies of the function; lives on the writer's thread.
    auto file = std::make_shared<CHistoryFile>(path, keepDays);
    return [file](const std::string& row, std::string& error) { return file->Append(row, error); };
}

} // namespace

CHistoryWriter::CHistoryWriter(std::string path, std::uint32_t keepDays, std::size_t modules,
                               LogFn log, ClockFn clock, CFileWriterThread::WriteFn write,
                               int stuckMs)
    : m_path(std::move(path)), m_log(std::move(log)),
      m_clock(clock ? std::move(clock) : SystemNowMs),
      m_file(write ? std::move(write) : FileAppend(m_path, keepDays), stuckMs,
             HISTORY_QUEUE_SECONDS * (modules == 0 ? 1 : modules)) {}

CHistoryWriter::~CHistoryWriter() {
    m_file.Finish(FILE_WRITER_EXIT_WAIT_MS);
    TellLog();
}

void CHistoryWriter::OnTick(const CMonitorRecord& rec, const MonitorTickReport& report) {
    ModuleTick({}, rec, report);
}

void CHistoryWriter::ModuleTick(const std::string& name, const CMonitorRecord& rec,
                                const MonitorTickReport& report) {
    m_file.Post(HistoryFormatRow(HistoryRowOf(m_clock(), name, rec, report)));
    TellLog();
}

bool CHistoryWriter::Flush(int timeoutMs) {
    const bool done = m_file.Flush(timeoutMs);
    TellLog();
    return done;
}

void CHistoryWriter::TellLog() {
    if (!m_log)
        return;
    for (const CFileWriteChange& change : m_file.TakeChanges()) {
        const std::string file = "history file " + m_path;
        if (change.drops && change.failing)
            m_log(true, file + ": its writes are an hour behind; new rows are dropped");
        else if (change.drops)
            m_log(false, file + ": rows are taken again after " + std::to_string(change.dropped) +
                             " were dropped");
        else if (change.failing)
            m_log(true, file + " cannot be written: " + change.error);
        else
            m_log(false, file + " is written again");
    }
}
