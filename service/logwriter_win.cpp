// The writer's system calls on Windows: the C runtime's descriptors, so that text mode still
// ends each line as the console expects.
#include "service/logwriter_sys.h"

#include <cerrno>
#include <io.h>

bool LogSysWriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const int n = ::_write(fd, data.data() + done, static_cast<unsigned>(data.size() - done));
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::tm LogSysLocalTime(std::time_t when) {
    std::tm local{};
    ::localtime_s(&local, &when);
    return local;
}

// No journal on Windows: its console always gets the terminal form.
bool LogSysIsFile(int /*fd*/, unsigned long long /*device*/, unsigned long long /*inode*/) {
    return false;
}
