// Free-space query of a file system; one file per system implements it.
#pragma once

#include <cstdint>

// Free space of the file system holding `path`: bytes free to the caller and total bytes.
bool MonitorQueryDiskFree(const char* path, std::uint64_t& freeToCaller, std::uint64_t& total);

// The same for the system drive: "/" here, "C:\" on Windows.
bool MonitorQuerySystemDriveFree(std::uint64_t& freeToCaller, std::uint64_t& total);
