// Free-space query of a file system through statvfs.
#include "runtime/disk.h"

#include <sys/statvfs.h>

bool MonitorQueryDiskFree(const char* path, std::uint64_t& freeToCaller, std::uint64_t& total) {
    struct statvfs info {};
    if (path == nullptr || statvfs(path, &info) != 0)
        return false;
    // f_bavail, not f_bfree: the blocks reserved for root are not free to this user.
    freeToCaller = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    total = static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize;
    return true;
}

bool MonitorQuerySystemDriveFree(std::uint64_t& freeToCaller, std::uint64_t& total) {
    return MonitorQueryDiskFree("/", freeToCaller, total);
}
