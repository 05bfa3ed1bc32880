// The history file read back: a CSV row splitter, the row's fields checked, and a read of the
// rows since a time by a search from the end.
#include "runtime/history_read.h"

#include <QDate>
#include <QDateTime>
#include <QFile>

#include <charconv>

namespace {

constexpr std::string_view HEADER_LINE(HISTORY_HEADER, sizeof HISTORY_HEADER - 3);
constexpr std::size_t FIELD_COUNT = 10;
// The search stops this close to the first row it looks for, and reads the rest whole.
constexpr std::int64_t SEARCH_STOP_BYTES = std::int64_t{64} * 1024;
// A probe's read: far more than a row, so it holds a row's start.
constexpr std::int64_t PROBE_BYTES = 4096;
// The rotated files a read looks through at most.
constexpr int MAX_DAYS = 400;

// Field `n` of `fields` set to `text`, reusing what the vector holds.
void SetField(std::vector<std::string>& fields, std::size_t n, std::string_view text) {
    if (n < fields.size())
        fields[n].assign(text);
    else
        fields.emplace_back(text);
}

bool LooksLikeRow(std::string_view text, std::size_t at) {
    return at + HISTORY_TIME_CHARS < text.size() && text[at + HISTORY_TIME_CHARS] == ',' &&
           HistoryParseTime(text.substr(at, HISTORY_TIME_CHARS));
}

// The whole of `text` as a number of type T; false when it is not one.
template <typename T> bool Number(const std::string& text, T& value) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

template <typename T> bool OptionalNumber(const std::string& text, std::optional<T>& value) {
    if (text.empty()) {
        value.reset();
        return true;
    }
    T number{};
    if (!Number(text, number))
        return false;
    value = number;
    return true;
}

void Merge(HistoryReadResult& into, HistoryReadResult&& from) {
    into.rows.insert(into.rows.end(), std::make_move_iterator(from.rows.begin()),
                     std::make_move_iterator(from.rows.end()));
    into.skipped += from.skipped;
    into.torn = into.torn || from.torn;
    if (into.error.empty())
        into.error = from.error;
}

// The time of the first row that begins after `offset` of `file`; nullopt when none does
// within a probe's read.
std::optional<std::int64_t> ProbeTime(QFile& file, std::int64_t offset) {
    if (!file.seek(offset))
        return std::nullopt;
    const QByteArray block = file.read(PROBE_BYTES);
    const std::string_view text(block.constData(), static_cast<std::size_t>(block.size()));
    const std::size_t start = HistoryNextRowStart(text, 0);
    if (start == std::string_view::npos)
        return std::nullopt;
    return HistoryParseTime(text.substr(start, HISTORY_TIME_CHARS));
}

} // namespace

std::size_t HistorySplitRow(std::string_view text, std::size_t pos,
                            std::vector<std::string>& fields) {
    constexpr std::size_t NONE = std::string_view::npos;
    std::size_t n = 0;
    std::string quoted;
    for (std::size_t i = pos;;) {
        std::size_t end = 0;
        if (i < text.size() && text[i] == '"') {
            // A quoted field: "" is a quote; it may hold commas and line ends.
            quoted.clear();
            for (++i;;) {
                const std::size_t quote = text.find('"', i);
                if (quote == NONE)
                    return NONE;
                quoted.append(text.substr(i, quote - i));
                i = quote + 1;
                if (i < text.size() && text[i] == '"') {
                    quoted += '"';
                    ++i;
                    continue;
                }
                break;
            }
            end = text.find_first_of(",\r\n", i);
            if (end == NONE)
                return NONE;
            quoted.append(text.substr(i, end - i)); // what follows the closing quote, kept
            SetField(fields, n++, quoted);
        } else {
            end = text.find_first_of(",\r\n", i);
            if (end == NONE)
                return NONE;
            SetField(fields, n++, text.substr(i, end - i));
        }
        if (text[end] == ',') {
            i = end + 1;
            continue;
        }
        fields.resize(n);
        if (text[end] == '\n')
            return end + 1;
        // CR: its LF may be the write's next byte, not yet on the disk.
        if (end + 1 == text.size())
            return NONE;
        return text[end + 1] == '\n' ? end + 2 : end + 1;
    }
}

bool HistoryRowFromFields(const std::vector<std::string>& fields, HistoryRow& row) {
    if (fields.size() != FIELD_COUNT)
        return false;
    const std::optional<std::int64_t> time = HistoryParseTime(fields[0]);
    if (!time)
        return false;
    row.timeMs = *time;
    row.name = fields[2];
    return Number(fields[1], row.address) && OptionalNumber(fields[3], row.temperature) &&
           Number(fields[4], row.readCode) && OptionalNumber(fields[5], row.freePct) &&
           OptionalNumber(fields[6], row.tempAlarm) && OptionalNumber(fields[7], row.diskAlarm) &&
           Number(fields[8], row.output0) && Number(fields[9], row.output1);
}

std::size_t HistoryNextRowStart(std::string_view text, std::size_t pos, bool atRowStart) {
    if (atRowStart && LooksLikeRow(text, pos))
        return pos;
    for (std::size_t at = pos;;) {
        const std::size_t newline = text.find('\n', at);
        if (newline == std::string_view::npos)
            return newline;
        at = newline + 1;
        if (LooksLikeRow(text, at))
            return at;
    }
}

HistoryReadResult HistoryParseText(std::string_view text, std::int64_t sinceMs,
                                   bool fromFileStart) {
    HistoryReadResult result;
    std::size_t pos = 0;
    if (!fromFileStart) {
        pos = HistoryNextRowStart(text, 0);
    } else if (text.substr(0, HEADER_LINE.size()) == HEADER_LINE) {
        std::vector<std::string> header;
        pos = HistorySplitRow(text, 0, header);
        if (pos == std::string_view::npos)
            result.torn = true;
    }
    std::vector<std::string> fields;
    HistoryRow row;
    while (pos < text.size()) {
        const std::size_t next = HistorySplitRow(text, pos, fields);
        if (next == std::string_view::npos) {
            result.torn = true;
            break;
        }
        pos = next;
        if (!HistoryRowFromFields(fields, row))
            ++result.skipped;
        else if (row.timeMs >= sinceMs)
            result.rows.push_back(row);
    }
    return result;
}

HistoryReadResult HistoryReadFile(const std::string& path, std::int64_t sinceMs) {
    HistoryReadResult result;
    QFile file(QString::fromStdString(path));
    if (!file.exists())
        return result;
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = "cannot read " + path + ": " + file.errorString().toStdString();
        return result;
    }
    // Rows are in time order: the search narrows [lo, hi) to where the first row at or after
    // `sinceMs` begins, a row before it at lo.
    std::int64_t lo = 0;
    std::int64_t hi = file.size();
    while (hi - lo > SEARCH_STOP_BYTES) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        const std::optional<std::int64_t> time = ProbeTime(file, mid);
        if (time && *time < sinceMs)
            lo = mid;
        else
            hi = mid;
    }
    if (!file.seek(lo)) {
        result.error = "cannot read " + path + ": " + file.errorString().toStdString();
        return result;
    }
    const QByteArray rest = file.readAll();
    return HistoryParseText(
        std::string_view(rest.constData(), static_cast<std::size_t>(rest.size())), sinceMs,
        lo == 0);
}

HistoryReadResult HistoryReadSince(const std::string& path, std::int64_t sinceMs,
                                   std::int64_t nowMs) {
    HistoryReadResult result;
    QDate day = QDateTime::fromMSecsSinceEpoch(sinceMs, Qt::LocalTime).date();
    const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs, Qt::LocalTime).date();
    for (int n = 0; day < today && n < MAX_DAYS; day = day.addDays(1), ++n)
        Merge(result,
              HistoryReadFile(path + "." + day.toString(Qt::ISODate).toStdString(), sinceMs));
    Merge(result, HistoryReadFile(path, sinceMs));
    return result;
}
