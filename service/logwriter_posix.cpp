// The writer's system calls on POSIX.
#include "service/logwriter_sys.h"

#include <cerrno>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

// Wraps the POSIX calls behind the log writer: writing a whole string, local time, matching a
// descriptor to a device and inode, and blocking signals. No state is kept between calls.
bool LogSysWriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        // write may take only part of the data: if 4 of 10 bytes go out, the next round starts at
        // offset 4 with 6 left.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Someone else made the descriptor non-blocking: wait here, on this thread.
            pollfd p{fd, POLLOUT, 0};
            // Waits without a time limit; an interrupted poll just leads to another write attempt.
            if (::poll(&p, 1, -1) < 0 && errno != EINTR)
                return false;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

std::tm LogSysLocalTime(std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    return local;
}

bool LogSysIsFile(int fd, unsigned long long device, unsigned long long inode) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    return static_cast<unsigned long long>(st.st_dev) == device &&
           static_cast<unsigned long long>(st.st_ino) == inode;
}
