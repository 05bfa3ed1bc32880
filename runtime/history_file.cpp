// The history file on the disk: append, the start's repair, the rotation at local midnight.
#include "runtime/history_file.h"

#include "runtime/history.h"
#include "runtime/history_read.h"
#include "runtime/metrics_file.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <utility>

namespace {

// The end of the file read at the repair at first; doubled while it holds no row's start.
constexpr std::size_t TAIL_BYTES = std::size_t{64} * 1024;
constexpr std::string_view HEADER(HISTORY_HEADER);

// Closes the descriptor when it goes.
class CFd {
public:
    explicit CFd(int fd) : m_fd(fd) {}
    ~CFd() {
        if (m_fd >= 0)
            HistoryClose(m_fd);
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// The local day of `ms`: its date and the times it begins and ends.
struct HistoryDay {
    std::string date;
    std::int64_t startMs;
    std::int64_t endMs;
};

HistoryDay DayOf(std::int64_t ms) {
    const QDate date = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).date();
    return {date.toString(Qt::ISODate).toStdString(),
            QDateTime(date, QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch(),
            QDateTime(date.addDays(1), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch()};
}

// Whether the file's bytes `start` (its first bytes) begin with the header or may still.
bool BeginsAsHistory(std::string_view start) {
    return start.substr(0, HEADER.size()) == HEADER.substr(0, start.size());
}

// Where the last complete row of `tail` ends (the file's last `tail.size()` bytes; at its
// start when `atFileStart`), and that row's time in `lastMs` (0 when none); npos when `tail`
// holds no row's start to count from.
std::size_t CompleteEnd(std::string_view tail, bool atFileStart, std::int64_t& lastMs) {
    lastMs = 0;
    std::size_t start = 0;
    if (atFileStart)
        start = tail.substr(0, HEADER.size()) == HEADER ? HEADER.size() : 0;
    else
        start = HistoryNextRowStart(tail, 0);
    if (start == std::string_view::npos)
        return start;
    std::size_t end = start;
    std::vector<std::string> fields;
    for (std::size_t at = start; at < tail.size();) {
        const std::size_t next = HistorySplitRow(tail, at, fields);
        if (next == std::string_view::npos)
            break;
        if (const std::optional<std::int64_t> time =
                fields.empty() ? std::nullopt : HistoryParseTime(fields[0]))
            lastMs = *time;
        end = at = next;
    }
    return end;
}

} // namespace

std::string HistoryCheckFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.exists())
        return {};
    std::string reason;
    if (MetricsInspectPath(path, reason) == MetricsNode::Foreign)
        return reason;
    if (!file.open(QIODevice::ReadOnly))
        return "cannot read " + path + ": " + file.errorString().toStdString();
    const QByteArray start = file.read(static_cast<qint64>(HEADER.size()));
    if (!BeginsAsHistory(
            std::string_view(start.constData(), static_cast<std::size_t>(start.size()))))
        return path + " is not a history file (its first line is not the header " +
               std::string(HEADER.substr(0, HEADER.size() - 2)) + ")";
    return {};
}

CHistoryFile::CHistoryFile(std::string path, std::uint32_t keepDays)
    : m_path(std::move(path)), m_keepDays(keepDays) {}

bool CHistoryFile::Prepare(std::string& error) {
    error = HistoryCheckFile(m_path);
    if (!error.empty())
        return false;
    std::string reason;
    if (MetricsInspectPath(m_path, reason) == MetricsNode::Missing)
        return m_bPrepared = true;
    const CFd fd(HistoryOpenAppend(m_path, error));
    if (fd.Get() < 0)
        return false;
    const std::int64_t size = HistoryFileSize(fd.Get());
    std::string tail;
    std::int64_t lastMs = 0;
    std::size_t end = std::string_view::npos;
    std::int64_t from = size;
    // Back until a complete row is found, or the whole file was looked at.
    for (std::size_t want = TAIL_BYTES; from > 0 && (end == std::string_view::npos || lastMs == 0);
         want *= 2) {
        from = std::max<std::int64_t>(0, size - std::int64_t(want));
        if (!HistoryReadAt(fd.Get(), from, static_cast<std::size_t>(size - from), tail)) {
            error = "cannot read " + m_path;
            return false;
        }
        end = CompleteEnd(tail, from == 0, lastMs);
    }
    if (end != std::string_view::npos && end < tail.size()) {
        // Cut back, not made whole with a line end: a torn row's numbers may be cut short
        // (23 read as 2), and a torn quote would swallow the rows after it.
        if (!HistoryCut(fd.Get(), from + std::int64_t(end), error)) {
            error = "cannot cut the torn last row of " + m_path + ": " + error;
            return false;
        }
    }
    if (lastMs != 0) {
        const HistoryDay day = DayOf(lastMs);
        m_fileDate = day.date;
        m_dayStartMs = day.startMs;
        m_dayEndMs = day.endMs;
    }
    return m_bPrepared = true;
}

bool CHistoryFile::Append(std::string_view row, std::string& error) {
    const std::optional<std::int64_t> time = HistoryParseTime(row.substr(0, HISTORY_TIME_CHARS));
    if (!time) {
        error = "a row without its time";
        return false;
    }
    if (!m_bPrepared && !Prepare(error))
        return false;
    bool rotated = true;
    std::string rotateError;
    if (m_fileDate.empty() || *time < m_dayStartMs || *time >= m_dayEndMs) {
        const HistoryDay day = DayOf(*time);
        if (!m_fileDate.empty() && day.date != m_fileDate)
            rotated = Rotate(day.date, rotateError);
        if (rotated) {
            m_fileDate = day.date;
            m_dayStartMs = day.startMs;
            m_dayEndMs = day.endMs;
        }
    }
    const CFd fd(HistoryOpenAppend(m_path, error));
    if (fd.Get() < 0)
        return false;
    const std::int64_t size = HistoryFileSize(fd.Get());
    if (size == 0 && !HistoryWriteOnce(fd.Get(), HEADER, error)) {
        std::string ignored;
        HistoryCut(fd.Get(), 0, ignored);
        error = "cannot write " + m_path + ": " + error;
        return false;
    }
    if (!HistoryWriteOnce(fd.Get(), row, error)) {
        // Nothing of a row stays half written where the next one would follow it.
        std::string ignored;
        HistoryCut(fd.Get(), size == 0 ? std::int64_t(HEADER.size()) : size, ignored);
        error = "cannot write " + m_path + ": " + error;
        return false;
    }
    if (!rotated) {
        // The row is kept in the file of the day before rather than lost.
        error = rotateError;
        return false;
    }
    return true;
}

bool CHistoryFile::Rotate(const std::string& newDate, std::string& error) {
    const std::string rotated = m_path + "." + m_fileDate;
    std::string reason;
    if (MetricsInspectPath(m_path, reason) == MetricsNode::Ours) {
        // QFile::rename never replaces what is at the new name.
        QFile file(QString::fromStdString(m_path));
        if (!file.rename(QString::fromStdString(rotated))) {
            error = "cannot rename " + m_path + " to " + rotated + ": " +
                    file.errorString().toStdString();
            return false;
        }
    }
    RemoveOldDays(newDate);
    return true;
}

void CHistoryFile::RemoveOldDays(const std::string& today) {
    if (m_keepDays == 0)
        return;
    const QFileInfo info(QString::fromStdString(m_path));
    const QString oldest = QDate::fromString(QString::fromStdString(today), Qt::ISODate)
                               .addDays(-static_cast<qint64>(m_keepDays))
                               .toString(Qt::ISODate);
    const QRegularExpression rotatedName(QStringLiteral("^%1\\.(\\d{4}-\\d{2}-\\d{2})$")
                                             .arg(QRegularExpression::escape(info.fileName())));
    const QDir dir = info.dir();
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch match = rotatedName.match(name);
        if (!match.hasMatch())
            continue;
        const QString date = match.captured(1);
        if (!QDate::fromString(date, Qt::ISODate).isValid() || date >= oldest)
            continue;
        const std::string path = dir.filePath(name).toStdString();
        std::string reason;
        if (MetricsInspectPath(path, reason) == MetricsNode::Ours)
            QFile::remove(dir.filePath(name));
    }
}
