// Lock files of serial devices. Qt Serial Port (QLockFile, Qt 6.4) refuses a port while
// LCK..<name> exists unless it calls the file stale: its first line is a process that is gone
// or runs another program than the second line names (an empty second line, the UUCP format,
// counts as another program, so Qt takes the port from a live holder), or the file is older
// than 30 s. It removes a stale file only if this user may, so in the sticky lock folder
// another user's file blocks the port for ever, and an empty or garbage file blocks it 30 s.
// So the library judges the file first:
// - no file: nothing to do;
// - held with flock (a Qt program has it open): busy;
// - empty, not a process number, a symbolic link: stale;
// - the process is not running, or is this one (which holds its own locks with flock): stale;
// - the process runs under another user than the file's owner: the file was not made by it
//   (planted, or the number went to another user's process): stale;
// - the file names a program and the process is now another one (number reused): stale;
// - else a running process holds the port, however old the file: busy, with its number and
//   name. Taking a port from a live program would put two programs on one line, and each
//   would read replies to the other's commands.
// A stale file is removed and the removal noted for the caller's log; one this user may not
// remove (another user's file in the sticky folder) is its own code, with the path.
#include "uart/lockfile.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A lock file is a process number and a few short lines, and what is needed of a /proc file
// comes early in it: nothing past this is read.
constexpr std::size_t MAX_READ = 4096;

struct CLockInfo {
    long pid = 0;        // 0 when the first line is not a process number
    std::string program; // second line in Qt's format: the holder's program name
};

CLockInfo ParseLock(const std::string& text) {
    CLockInfo info;
    const std::size_t end = text.find('\n');
    std::string first = text.substr(0, end);
    const std::size_t begin = first.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return info;
    first = first.substr(begin, first.find_last_not_of(" \t\r") + 1 - begin);
    if (first.empty() || first.size() > 10 ||
        first.find_first_not_of("0123456789") != std::string::npos)
        return info;
    const long long pid = std::stoll(first);
    if (pid <= 0 || pid > INT_MAX)
        return info;
    info.pid = static_cast<long>(pid);
    if (end != std::string::npos) {
        const std::size_t next = text.find('\n', end + 1);
        info.program = text.substr(end + 1, next == std::string::npos ? next : next - end - 1);
    }
    return info;
}

std::string ReadAll(int fd) {
    std::string text;
    char buffer[512];
    while (text.size() < MAX_READ) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

std::string BaseName(std::string path) {
    constexpr const char deleted[] = " (deleted)";
    const std::size_t deletedLength = sizeof deleted - 1;
    if (path.size() > deletedLength &&
        path.compare(path.size() - deletedLength, deletedLength, deleted) == 0)
        path.resize(path.size() - deletedLength);
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The program a process runs, from its executable; empty when another user's process hides it.
std::string Executable(long pid) {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0)
        return {};
    return BaseName(std::string(target, static_cast<std::size_t>(n)));
}

// The process's short name for messages (readable for every process).
std::string CommandName(long pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/comm";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "?";
    std::string name = ReadAll(fd);
    ::close(fd);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
        name.pop_back();
    return name.empty() ? "?" : name;
}

// The real, effective, saved and file-system user of a process (a set-user-ID holder may have
// made its file as any of them); empty when unknown.
std::vector<long> ProcessUsers(long pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const std::string status = ReadAll(fd);
    ::close(fd);
    const std::size_t at = status.find("\nUid:");
    if (at == std::string::npos)
        return {};
    std::vector<long> users;
    const char* cursor = status.c_str() + at + 5;
    for (int i = 0; i < 4; ++i) {
        char* end = nullptr;
        const long user = std::strtol(cursor, &end, 10);
        if (end == cursor)
            break;
        users.push_back(user);
        cursor = end;
    }
    return users;
}

// Why the lock is stale, or empty when the process it names may hold the port.
std::string StaleReason(const CLockInfo& info, const struct stat& file) {
    if (info.pid == 0)
        return "it holds no process number";
    const std::string pid = std::to_string(info.pid);
    if (::kill(static_cast<pid_t>(info.pid), 0) != 0 && errno == ESRCH)
        return "process " + pid + " is not running";
    // Our own locks are held with flock (checked before); a file naming this process without
    // it is an earlier process's that had our number (a restarted container's first process).
    if (info.pid == static_cast<long>(::getpid()))
        return "it names this process, which holds no lock on it";
    const std::vector<long> users = ProcessUsers(info.pid);
    if (!users.empty() &&
        std::find(users.begin(), users.end(), static_cast<long>(file.st_uid)) == users.end())
        return "process " + pid + " runs as user " + std::to_string(users.front()) +
               ", the file belongs to user " + std::to_string(file.st_uid);
    const std::string running = Executable(info.pid);
    if (!info.program.empty() && !running.empty() && BaseName(info.program) != running)
        return "process " + pid + " is now " + running + ", not " + info.program;
    return {};
}

std::string Busy(const std::string& path, long pid) {
    if (pid == 0)
        return "the port is locked by another program: " + path;
    return "the port is locked by process " + std::to_string(pid) + " (" + CommandName(pid) +
           "): " + path;
}

} // namespace

QString UartLockFilePath(const QString& devicePath) {
    // Qt Serial Port's own rule: the first readable directory of this list that holds the file
    // already or may be written to; the name is the path without /dev/, '/' made '_'.
    const QString directories[] = {
        QStringLiteral("/var/lock"),
        QStringLiteral("/etc/locks"),
        QStringLiteral("/var/spool/locks"),
        QStringLiteral("/var/spool/uucp"),
        QStringLiteral("/tmp"),
        QStringLiteral("/var/tmp"),
        QStringLiteral("/var/lock/lockdev"),
        QStringLiteral("/run/lock"),
        QStandardPaths::writableLocation(QStandardPaths::TempLocation),
    };
    QString name = devicePath.startsWith(QLatin1String("/dev/")) ? devicePath.mid(5) : devicePath;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.prepend(QLatin1String("/LCK.."));
    for (const QString& directory : directories) {
        const QFileInfo info(directory);
        if (info.isReadable() && (QFile::exists(directory + name) || info.isWritable()))
            return directory + name;
    }
    return {};
}

UartResult UartClearStaleLock(const QString& devicePath, std::string& note) {
    note.clear();
    const QString lockPath = UartLockFilePath(devicePath);
    if (lockPath.isEmpty())
        return UART_OK; // Qt then refuses the open itself
    const QByteArray encoded = QFile::encodeName(lockPath);
    const std::string path = encoded.toStdString();
    const int fd = ::open(encoded.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        return UART_OK;
    struct stat file = {};
    std::string reason;
    if (fd < 0 && errno == ELOOP) {
        reason = "it is a symbolic link";
        ::lstat(encoded.constData(), &file);
    } else if (fd < 0) {
        // Nothing shows whether its holder runs (a Qt program under umask 077 writes such
        // files too): busy, and the note says whose file to look at.
        const std::string error = std::strerror(errno);
        std::string owner;
        if (::lstat(encoded.constData(), &file) == 0)
            owner = " of user " + std::to_string(file.st_uid);
        note = "the lock file " + path + owner + " cannot be read (" + error +
               "): if no program of that user uses the port, remove it as root";
        return UART_ERR_BUSY;
    } else {
        ::fstat(fd, &file);
        CLockInfo info;
        if (S_ISREG(file.st_mode))
            info = ParseLock(ReadAll(fd));
        // A Qt program keeps its lock file open and locked while it holds the port.
        if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            note = Busy(path, info.pid);
            return UART_ERR_BUSY;
        }
        ::close(fd);
        reason = StaleReason(info, file);
        if (reason.empty()) {
            note = Busy(path, info.pid);
            return UART_ERR_BUSY;
        }
    }
    // Remove only the file judged, not one a new holder put there meanwhile.
    struct stat now = {};
    if (::lstat(encoded.constData(), &now) != 0)
        return UART_OK;
    if (now.st_dev != file.st_dev || now.st_ino != file.st_ino) {
        note = Busy(path, 0);
        return UART_ERR_BUSY;
    }
    if (::unlink(encoded.constData()) != 0 && errno != ENOENT) {
        note = "stale lock file " + path + " (" + reason +
               ") cannot be removed: " + std::strerror(errno);
        return UART_ERR_STALE_LOCK;
    }
    note = "removed stale lock file " + path + " (" + reason + ")";
    return UART_OK;
}
