// Free space from a file system's block counts, the same on every system.
#include "runtime/disk.h"

namespace {

// 128 bits hold any 64-bit block count times any 64-bit block size (g++, also for mingw).
__extension__ using WideSize = unsigned __int128;

constexpr WideSize MAX_SIZE = UINT64_MAX;

} // namespace

void MonitorDiskSpaceFromBlocks(std::uint64_t freeBlocks, std::uint64_t totalBlocks,
                                std::uint64_t blockSize, std::uint64_t& freeSpace,
                                std::uint64_t& total) {
    // Bytes where they fit; above 16 EiB a larger unit that divides the block size, so the
    // free share stays exact (a block count always fits).
    std::uint64_t unit = blockSize;
    while (unit > 1 && WideSize{totalBlocks} * unit > MAX_SIZE)
        unit = unit % 2 == 0 ? unit / 2 : 1;
    total = static_cast<std::uint64_t>(WideSize{totalBlocks} * unit);
    // More free than the total only saturates: the share is 100 % either way.
    const WideSize free = WideSize{freeBlocks} * unit;
    freeSpace = free > MAX_SIZE ? UINT64_MAX : static_cast<std::uint64_t>(free);
}
