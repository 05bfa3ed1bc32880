// The history file's calls on Windows: the C runtime's descriptors, in binary mode.
#include "runtime/history_file.h"
#include "runtime/metrics_file.h"

#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

int HistoryOpenAppend(const std::string& path, std::string& error) {
    if (MetricsInspectPath(path, error) == MetricsNode::Foreign)
        return -1;
    const std::wstring wide = QString::fromStdString(path).toStdWString();
    const int fd = ::_wopen(wide.c_str(), _O_RDWR | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                            _S_IREAD | _S_IWRITE);
    if (fd < 0)
        error = "cannot open " + path + ": " + std::strerror(errno);
    return fd;
}

std::int64_t HistoryFileSize(int fd) {
    return ::_filelengthi64(fd);
}

bool HistoryReadAt(int fd, std::int64_t offset, std::size_t size, std::string& out) {
    out.resize(size);
    if (::_lseeki64(fd, offset, SEEK_SET) < 0)
        return false;
    std::size_t got = 0;
    while (got < size) {
        const int n = ::_read(fd, out.data() + got, static_cast<unsigned>(size - got));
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
    const int n = ::_write(fd, bytes.data(), static_cast<unsigned>(bytes.size()));
    if (n == static_cast<int>(bytes.size()))
        return true;
    error = n < 0 ? std::strerror(errno) : "the disk took only part of a row";
    return false;
}

bool HistoryCut(int fd, std::int64_t size, std::string& error) {
    const errno_t result = ::_chsize_s(fd, size);
    if (result == 0)
        return true;
    error = std::strerror(result);
    return false;
}

void HistoryClose(int fd) {
    ::_close(fd);
}
