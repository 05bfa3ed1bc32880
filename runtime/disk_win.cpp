// Free-space query of a drive through GetDiskFreeSpaceExW.
#include "runtime/disk.h"

#include <windows.h>

#include <string>

bool MonitorQueryDiskFree(const char* path, std::uint64_t& freeToCaller, std::uint64_t& total) {
    if (path == nullptr)
        return false;
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (length <= 0)
        return false;
    std::wstring widePath(static_cast<std::size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, widePath.data(), length) !=
        length)
        return false;
    // The free bytes available to the caller honour quotas, as f_bavail honours root's share.
    ULARGE_INTEGER available{};
    ULARGE_INTEGER size{};
    if (!GetDiskFreeSpaceExW(widePath.c_str(), &available, &size, nullptr))
        return false;
    freeToCaller = available.QuadPart;
    total = size.QuadPart;
    return true;
}

bool MonitorQuerySystemDriveFree(std::uint64_t& freeToCaller, std::uint64_t& total) {
    return MonitorQueryDiskFree("C:\\", freeToCaller, total);
}
