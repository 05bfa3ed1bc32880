// The metrics file: written through QSaveFile (a temporary file beside it, then a rename), and
// only where nothing but our own regular file stands.
#include "runtime/metrics_file.h"
#include "runtime/metrics.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

namespace {

// Readers are other users (node exporter runs as its own); the file holds no secret. Set
// explicitly: QSaveFile gives a new file what the umask leaves and an old file's mode to
// its successor.
constexpr QFileDevice::Permissions FILE_MODE = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadGroup | QFileDevice::ReadOther;

#ifdef Q_OS_WIN
// Windows refuses to replace a file while a reader has it open (the textfile collector
// during a scrape, for a moment): the write is tried again a few times shortly after.
constexpr int REPLACE_TRIES = 5;
#else
constexpr int REPLACE_TRIES = 1;
#endif
constexpr unsigned long REPLACE_PAUSE_MS = 2;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

std::string Directory(const std::string& path) {
    return QFileInfo(Q(path)).path().toStdString();
}

// True, with the reason in `error`, when something other than our own file is at `path`.
bool Refused(const std::string& path, std::string& error) {
    std::string reason;
    if (MetricsInspectPath(path, reason) != MetricsNode::Foreign)
        return false;
    error = reason;
    return true;
}

enum class WriteResult { Written, Failed, ReplaceFailed };

// One write of the file; ReplaceFailed when all went well up to the rename.
WriteResult WriteOnce(const std::string& path, const std::string& text, std::string& error) {
    if (Refused(path, error))
        return WriteResult::Failed;
    // No commit, no file: a QSaveFile that goes without one removes its temporary file.
    QSaveFile file(Q(path));
    // Never written in place, where a reader would see it half done.
    file.setDirectWriteFallback(false);
    // Unbuffered: a buffered write only fails in commit()'s flush, which commit() ignores and
    // renames the cut file in (a full disk alternated an empty file with a whole one).
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        error = "cannot create a file beside " + path + ": " + file.errorString().toStdString();
        return WriteResult::Failed;
    }
    const auto size = static_cast<qint64>(text.size());
    if (!file.setPermissions(FILE_MODE) || file.write(text.data(), size) != size || !file.flush()) {
        error = "cannot write beside " + path + ": " + file.errorString().toStdString();
        return WriteResult::Failed;
    }
    // Where the file system reports its errors only when the data goes to the disk (NFS), so
    // that commit()'s own sync, whose result it ignores, finds nothing left to fail.
    const std::string syncError = MetricsSyncData(file.handle());
    if (!syncError.empty()) {
        error = "cannot write beside " + path + ": " + syncError;
        return WriteResult::Failed;
    }
    // The path may have been swapped meanwhile (a run lasts months), and the rename would
    // replace whatever is there now; QSaveFile also writes through a link.
    if (Refused(path, error))
        return WriteResult::Failed;
    if (!file.commit()) {
        error = "cannot replace " + path + ": " + file.errorString().toStdString();
        return WriteResult::ReplaceFailed;
    }
    return WriteResult::Written;
}

} // namespace

bool MetricsWriteFile(const std::string& path, const std::string& text, std::string& error) {
    for (int attempt = 1;; ++attempt) {
        const WriteResult result = WriteOnce(path, text, error);
        if (result != WriteResult::ReplaceFailed || attempt == REPLACE_TRIES)
            return result == WriteResult::Written;
        QThread::msleep(REPLACE_PAUSE_MS);
    }
}

bool MetricsCheckPath(const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "the path is empty";
        return false;
    }
    const std::string dir = Directory(path);
    error = MetricsDirectoryError(dir);
    if (!error.empty())
        return false;
    if (Refused(path, error))
        return false;
    // Whether a file can be made there is known only by making one; never committed, it goes.
    QSaveFile probe(Q(path));
    if (!probe.open(QIODevice::WriteOnly)) {
        error = "cannot create files in " + dir + ": " + probe.errorString().toStdString();
        return false;
    }
    // Nothing beside the path is removed: a name like "<name>.AbCdEf" may be the user's
    // (norvak.prom.backup), and on Linux QSaveFile writes an unnamed O_TMPFILE file, named
    // only for the instant between its link and its rename.
    probe.cancelWriting();
    return true;
}
