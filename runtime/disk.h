// Free-space query of a file system; one file per system implements it.
#pragma once

#include "monitor/diskquery.h"

#include <cstdint>

// Free space of the file system holding `path`: bytes free to the caller and total bytes.
bool MonitorQueryDiskFree(const char* path, std::uint64_t& freeToCaller, std::uint64_t& total);

// The same for the system drive: "/" here, "C:\" on Windows.
bool MonitorQuerySystemDriveFree(std::uint64_t& freeToCaller, std::uint64_t& total);

// The system drive as the monitor's disk query.
class CSystemDrive : public CMonitorDiskQuery {
public:
    bool QueryFreeSpace(std::uint64_t& freeToCaller, std::uint64_t& total) override {
        return MonitorQuerySystemDriveFree(freeToCaller, total);
    }
};
