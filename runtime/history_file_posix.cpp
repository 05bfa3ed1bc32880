// The history file's system calls on POSIX systems.
#include "runtime/history_file.h"
#include "runtime/metrics_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int HistoryOpenAppend(const std::string& path, std::string& error) {
    if (MetricsInspectPath(path, error) == MetricsNode::Foreign)
        return -1;
    // O_NOFOLLOW and O_NONBLOCK: a link or a FIFO swapped in after the look is refused, not
    // followed or waited on.
    const int fd = ::open(path.c_str(),
                          O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        info.st_nlink != 1) {
        ::close(fd);
        error = path + " is not our own regular file";
        return -1;
    }
    return fd;
}

std::int64_t HistoryFileSize(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

bool HistoryReadAt(int fd, std::int64_t offset, std::size_t size, std::string& out) {
    out.resize(size);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, out.data() + got, size - got, offset + std::int64_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return true;
}

bool HistoryWriteOnce(int fd, std::string_view bytes, std::string& error) {
    ssize_t n = 0;
    do {
        n = ::write(fd, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(bytes.size()))
        return true;
    error = n < 0 ? std::strerror(errno) : "the disk took only part of a row";
    return false;
}

bool HistoryCut(int fd, std::int64_t size, std::string& error) {
    if (::ftruncate(fd, static_cast<off_t>(size)) == 0)
        return true;
    error = std::strerror(errno);
    return false;
}

void HistoryClose(int fd) {
    ::close(fd);
}
