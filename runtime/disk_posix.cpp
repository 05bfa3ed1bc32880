// Free-space query of a file system through statvfs.
#include "runtime/disk.h"

#include <sys/statvfs.h>

bool MonitorQueryDiskFree(const char* path, std::uint64_t& freeToCaller, std::uint64_t& total) {
    struct statvfs info {};
    if (path == nullptr || statvfs(path, &info) != 0)
        return false;
    // f_bavail, not f_bfree: the blocks reserved for root are not free to this user.
    MonitorDiskSpaceFromBlocks(info.f_bavail, info.f_blocks, info.f_frsize, freeToCaller, total);
    return true;
}

bool MonitorQuerySystemDriveFree(std::uint64_t& freeToCaller, std::uint64_t& total) {
    return MonitorQueryDiskFree("/", freeToCaller, total);
}
