// What is at the metrics file's path on POSIX systems: lstat, so a link is seen as a link;
// the data's sync with fdatasync.
#include "runtime/metrics_file.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The kind of a node that is not a regular file, as the reason names it.
const char* Kind(mode_t mode) {
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

} // namespace

MetricsNode MetricsInspectPath(const std::string& path, std::string& reason) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return MetricsNode::Missing;
        reason = "cannot look at " + path + ": " + std::strerror(errno);
        return MetricsNode::Foreign;
    }
    if (!S_ISREG(info.st_mode)) {
        reason = path + " is " + Kind(info.st_mode);
        return MetricsNode::Foreign;
    }
    // A file of another user at our path is not ours to replace, even where we could.
    if (info.st_uid != ::geteuid()) {
        reason = path + " belongs to another user (uid " + std::to_string(info.st_uid) + ")";
        return MetricsNode::Foreign;
    }
    // Another name for the same file may be anyone's; a file we made has one.
    if (info.st_nlink > 1) {
        reason = path + " has " + std::to_string(info.st_nlink) + " hard links";
        return MetricsNode::Foreign;
    }
    return MetricsNode::Ours;
}

std::string MetricsDirectoryError(const std::string& dir) {
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0)
        return "cannot use the directory " + dir + ": " + std::strerror(errno);
    if (!S_ISDIR(info.st_mode))
        return dir + " is not a directory";
    return {};
}

std::string MetricsSyncData(int fd) {
    int result = 0;
    do {
        result = ::fdatasync(fd);
    } while (result != 0 && errno == EINTR);
    // A file system that cannot sync (EINVAL) has nothing to report either.
    if (result != 0 && errno != EINVAL)
        return std::strerror(errno);
    return {};
}
