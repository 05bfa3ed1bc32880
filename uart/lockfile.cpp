// Lock files of serial devices. Qt Serial Port (QLockFile, Qt 6.4) refuses a port while
// LCK..<name> exists unless it calls the file stale: its first line is a process that is gone
// or runs another program than the second line names (an empty second line, the UUCP format,
// counts as another program, so Qt takes the port from a live holder), or the file is older
// than 30 s. It removes a stale file only if this user may, so in the sticky lock folder
// another user's file blocks the port for ever, and an empty or garbage file blocks it 30 s.
// So the library judges the file first. A lock is stale only when no running process stands
// behind it: taking a port from a live program puts two programs on one line, and each reads
// replies to the other's commands. Each form gets:
// - no file: nothing to do;
// - held with flock (a Qt program has it open): busy;
// - a symbolic link, or a file holding no process number: stale;
// - empty and made in the last few seconds: busy, its owner is writing it (a holder creates
//   the file first and writes its number a moment later); empty and older: stale;
// - the number as text, on a line of its own (UUCP, Qt's format) or followed by the program
//   and user on the same line (as some terminal programs write it), or as a binary 4-byte int
//   (older UUCP): judged by that process, as follows;
// - the process is not running, or is this one (which holds its own locks with flock): stale;
// - the process has the device open (one of /proc/PID/fd is the device's node, compared by
//   device number, so another node or link of it counts too): busy, however old the file;
// - the process runs but does not have the device open: planted (or the number went to another
//   process): stale. Neither the program name nor the file's owner decides: a holder may run
//   under another user than the file's (a set-user-ID program) and under another name;
// - this user may not look at the process's open files (another user's process): busy, as a
//   holder; the note says whose process it is, never to remove the file.
// A stale file is removed and the removal noted for the caller's log; one this user may not
// remove (another user's file in the sticky folder) is its own code, with the path.
#include "uart/lockfile.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A lock file is a process number and a few short lines, and what is needed of a /proc file
// comes early in it: nothing past this is read.
constexpr std::size_t MAX_READ = 4096;
// An empty lock file younger than this is still being written by its owner.
constexpr std::int64_t BEING_WRITTEN_S = 5;

// The process number a lock file names, 0 when it names none.
long ParsePid(const std::string& text) {
    // A binary int of older UUCP programs: no text lock file holds a NUL, and every process
    // number fits in 22 bits, so one of the four bytes is always 0.
    if (text.size() == sizeof(std::int32_t) && text.find('\0') != std::string::npos) {
        std::int32_t pid = 0;
        std::memcpy(&pid, text.data(), sizeof pid);
        return pid > 0 ? pid : 0;
    }
    // Text: the number first, alone on its line or followed by a blank and more words.
    const std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return 0;
    const std::size_t end = text.find_first_not_of("0123456789", begin);
    const std::size_t digits = (end == std::string::npos ? text.size() : end) - begin;
    if (digits == 0 || digits > 10)
        return 0;
    if (end != std::string::npos && std::string(" \t\r\n").find(text[end]) == std::string::npos)
        return 0;
    const long long pid = std::stoll(text.substr(begin, digits));
    return pid > 0 && pid <= INT_MAX ? static_cast<long>(pid) : 0;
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

// The real user of a process, for messages (readable for every process); "?" when unknown.
std::string ProcessUser(long pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "?";
    const std::string status = ReadAll(fd);
    ::close(fd);
    const std::size_t at = status.find("\nUid:");
    if (at == std::string::npos)
        return "?";
    const std::size_t begin = status.find_first_not_of(" \t", at + 5);
    const std::size_t end = status.find_first_not_of("0123456789", begin);
    return begin == end ? "?" : status.substr(begin, end - begin);
}

enum class CHolds { Yes, No, Hidden };

// Whether the open file `target` (what /proc/PID/fd/N says) may be the device node. Only such
// paths are looked at more closely: a stat of any other file may wait on a network or FUSE
// file system.
bool MayBeDeviceNode(const std::string& target, const std::string& device) {
    return target == device || target.find("/dev/") != std::string::npos;
}

// Whether process `pid` has the character device `device` (its node's stat, at canonical path
// `devicePath`) open; Hidden when this user may not see its open files.
CHolds HoldsDevice(long pid, const struct stat& device, const std::string& devicePath) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* const fds = ::opendir(folder.c_str());
    if (fds == nullptr)
        return errno == ENOENT || errno == ESRCH ? CHolds::No : CHolds::Hidden;
    CHolds holds = CHolds::No;
    while (const dirent* entry = ::readdir(fds)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string link = folder + "/" + entry->d_name;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0 ||
            !MayBeDeviceNode(std::string(target, static_cast<std::size_t>(n)), devicePath))
            continue;
        struct stat open = {};
        if (::stat(link.c_str(), &open) == 0 && S_ISCHR(open.st_mode) &&
            open.st_rdev == device.st_rdev) {
            holds = CHolds::Yes;
            break;
        }
    }
    ::closedir(fds);
    return holds;
}

// Seconds since the file was last written; negative when its time is in the future.
std::int64_t AgeSeconds(const struct stat& file) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::seconds>(now).count() -
           static_cast<std::int64_t>(file.st_mtim.tv_sec);
}

// The device the lock stands for: its node's stat and canonical path; false when it is gone.
bool Device(const QByteArray& path, struct stat& device, std::string& canonical) {
    char* const real = ::realpath(path.constData(), nullptr);
    if (real == nullptr)
        return false;
    canonical = real;
    std::free(real);
    return ::stat(canonical.c_str(), &device) == 0 && S_ISCHR(device.st_mode);
}

// What a lock file found says: stale (`reason` why) or a holder (`busy`, with the note).
struct CJudgement {
    std::string reason; // empty when the lock has a holder
    std::string busy;   // what the note says of the holder
};

std::string Busy(const std::string& path, long pid) {
    if (pid == 0)
        return "the port is locked by another program: " + path;
    return "the port is locked by process " + std::to_string(pid) + " (" + CommandName(pid) +
           "): " + path;
}

// Judges a regular lock file `text` (`file` its stat, `path` its path) on device `devicePath`.
CJudgement Judge(const std::string& text, const struct stat& file, const std::string& path,
                 const QByteArray& devicePath) {
    if (text.empty()) {
        const std::int64_t age = AgeSeconds(file);
        if (age < BEING_WRITTEN_S && age > -BEING_WRITTEN_S)
            return {{},
                    "the lock file " + path + " is empty and " + std::to_string(age) +
                        " s old: the program that made it is still writing it"};
        return {"it is empty", {}};
    }
    const long pid = ParsePid(text);
    if (pid == 0)
        return {"it holds no process number", {}};
    const std::string number = std::to_string(pid);
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        return {"process " + number + " is not running", {}};
    // Our own locks are held with flock (checked before); a file naming this process without
    // it is an earlier process's that had our number (a restarted container's first process).
    if (pid == static_cast<long>(::getpid()))
        return {"it names this process, which holds no lock on it", {}};
    struct stat device = {};
    std::string canonical;
    const CHolds holds = Device(devicePath, device, canonical) ? HoldsDevice(pid, device, canonical)
                                                               : CHolds::Hidden;
    if (holds == CHolds::No)
        return {"process " + number + " (" + CommandName(pid) + ") does not have the device open",
                {}};
    if (holds == CHolds::Hidden)
        return {{},
                Busy(path, pid) + " (of user " + ProcessUser(pid) +
                    ", whose open files this user may not see: taken as the port's holder)"};
    return {{}, Busy(path, pid)};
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
        const bool regular = S_ISREG(file.st_mode);
        const std::string text = regular ? ReadAll(fd) : std::string();
        // A Qt program keeps its lock file open and locked while it holds the port.
        if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            note = Busy(path, ParsePid(text));
            return UART_ERR_BUSY;
        }
        ::close(fd);
        if (!regular) {
            reason = "it is not a regular file";
        } else {
            const CJudgement judged = Judge(text, file, path, QFile::encodeName(devicePath));
            if (!judged.busy.empty()) {
                note = judged.busy;
                return UART_ERR_BUSY;
            }
            reason = judged.reason;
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
