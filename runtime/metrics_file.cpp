// The metrics file on POSIX systems: a temporary file beside it, then rename.
#include "runtime/metrics.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Readers are other users (node exporter runs as its own); the file holds no secret.
constexpr mode_t FILE_MODE = 0644;

std::string Directory(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string Reason(const std::string& what, const std::string& file, int err) {
    return what + " " + file + ": " + std::strerror(err);
}

// Writes all of `text` to `fd`, retrying short writes and interruptions.
bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Makes a new temporary file at `tmp` for writing; -1 with errno set when it cannot.
int CreateTemp(const std::string& tmp) {
    // A stale one from a process that died with this pid is ours to replace; whatever
    // stops the unlink makes the open fail too. O_EXCL and O_NOFOLLOW: a link planted at
    // the name is never followed.
    ::unlink(tmp.c_str());
    return ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, FILE_MODE);
}

} // namespace

std::string MetricsTempPath(const std::string& path) {
    return path + "." + std::to_string(::getpid()) + ".tmp";
}

bool MetricsWriteFile(const std::string& path, const std::string& text, std::string& error) {
    const std::string tmp = MetricsTempPath(path);
    const int fd = CreateTemp(tmp);
    if (fd < 0) {
        error = Reason("cannot create", tmp, errno);
        return false;
    }
    // No fsync: rename alone keeps readers from a partial file, the file is rewritten every
    // second, and a flush to a slow disk would hold up the monitor's tick.
    bool ok = ::fchmod(fd, FILE_MODE) == 0 && WriteAll(fd, text);
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        error = Reason("cannot write", tmp, err);
        ::unlink(tmp.c_str());
        return false;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        error = Reason("cannot replace", path, errno);
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool MetricsCheckPath(const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "the path is empty";
        return false;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        error = path + " is a directory";
        return false;
    }
    const std::string dir = Directory(path);
    if (::stat(dir.c_str(), &info) != 0) {
        error = Reason("cannot use the directory", dir, errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        error = dir + " is not a directory";
        return false;
    }
    // Whether a file can be made there is known only by making one.
    const std::string tmp = MetricsTempPath(path);
    const int fd = CreateTemp(tmp);
    if (fd < 0) {
        error = Reason("cannot create files in", dir, errno);
        return false;
    }
    ::close(fd);
    ::unlink(tmp.c_str());
    return true;
}
