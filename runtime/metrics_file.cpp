// The metrics file: written through QSaveFile (a temporary file beside it, then a rename), and
// only where nothing but our own regular file stands.
#include "runtime/metrics_file.h"
#include "runtime/metrics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

#include <algorithm>

namespace {

// Readers are other users (node exporter runs as its own); the file holds no secret. Set
// explicitly: QSaveFile gives a new file what the umask leaves and an old file's mode to
// its successor.
constexpr QFileDevice::Permissions FILE_MODE = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadGroup | QFileDevice::ReadOther;

// QSaveFile names its temporary file "<name>.XXXXXX" (six letters), unless the name holds six
// X's itself: then those are replaced, and a leftover cannot be told from another file.
constexpr std::size_t TEMP_LETTERS = 6;
constexpr char TEMP_TEMPLATE[] = "XXXXXX";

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

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// True, with the reason in `error`, when something other than our own file is at `path`.
bool Refused(const std::string& path, std::string& error) {
    std::string reason;
    if (MetricsInspectPath(path, reason) != MetricsNode::Foreign)
        return false;
    error = reason;
    return true;
}

// Removes the temporary files of writes to `path` that never reached their rename.
void RemoveLeftovers(const std::string& path) {
    const std::string dir = Directory(path);
    const QStringList names = QDir(Q(dir)).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (!MetricsIsTempName(path, name.toStdString()))
            continue;
        const std::string leftover = dir + "/" + name.toStdString();
        std::string reason;
        if (MetricsInspectPath(leftover, reason) == MetricsNode::Ours)
            QFile::remove(Q(leftover));
    }
}

enum class WriteResult { Written, Failed, ReplaceFailed };

// One write of the file; ReplaceFailed when all went well up to the rename.
WriteResult WriteOnce(const std::string& path, const std::string& text, std::string& error) {
    if (Refused(path, error))
        return WriteResult::Failed;
    // No commit, no file: a QSaveFile that goes without one removes its temporary file.
    QSaveFile file(Q(path));
    if (!file.open(QIODevice::WriteOnly)) {
        error = "cannot create a file beside " + path + ": " + file.errorString().toStdString();
        return WriteResult::Failed;
    }
    const auto size = static_cast<qint64>(text.size());
    if (!file.setPermissions(FILE_MODE) || file.write(text.data(), size) != size) {
        error = "cannot write beside " + path + ": " + file.errorString().toStdString();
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

bool MetricsIsTempName(const std::string& path, const std::string& name) {
    const std::string file = QFileInfo(Q(path)).fileName().toStdString();
    if (file.empty() || file.find(TEMP_TEMPLATE) != std::string::npos)
        return false;
    if (name.size() != file.size() + 1 + TEMP_LETTERS || name.compare(0, file.size(), file) != 0 ||
        name[file.size()] != '.')
        return false;
    return std::all_of(name.end() - TEMP_LETTERS, name.end(), IsAsciiLetter);
}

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
    probe.cancelWriting();
    RemoveLeftovers(path);
    return true;
}
