// Free-space query of a file system; one file per system implements it.
#pragma once

#include "monitor/diskquery.h"

#include <cstdint>

// Free space of the file system holding `path`: the space free to the caller and the total,
// in bytes, or in one larger unit where the size passes 2^64 bytes.
bool MonitorQueryDiskFree(const char* path, std::uint64_t& freeToCaller, std::uint64_t& total);

// `freeBlocks` and `totalBlocks` of `blockSize` bytes as free space and total: in bytes where
// the total fits 64 bits, else in the largest unit dividing `blockSize` that fits, so the free
// share is exact for any sizes; free space above 2^64 units saturates.
void MonitorDiskSpaceFromBlocks(std::uint64_t freeBlocks, std::uint64_t totalBlocks,
                                std::uint64_t blockSize, std::uint64_t& freeSpace,
                                std::uint64_t& total);

// The same for the system drive: "/" here, "C:\" on Windows.
bool MonitorQuerySystemDriveFree(std::uint64_t& freeToCaller, std::uint64_t& total);

// The system drive as the monitor's disk query.
class CSystemDrive : public CMonitorDiskQuery {
public:
    bool QueryFreeSpace(std::uint64_t& freeToCaller, std::uint64_t& total) override {
        return MonitorQuerySystemDriveFree(freeToCaller, total);
    }
};
