// The free-space query the monitor makes once a tick: the programs give it the system drive,
// tests a fake disk.
#pragma once

#include <cstdint>

class CMonitorDiskQuery {
public:
    virtual ~CMonitorDiskQuery() = default;

    // Free space of the system drive: free to the caller and total, in bytes (above 2^64
    // bytes in one larger unit for both); false when the query failed.
    virtual bool QueryFreeSpace(std::uint64_t& freeToCaller, std::uint64_t& total) = 0;
};
