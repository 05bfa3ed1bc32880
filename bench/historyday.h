// A day of history rows for the benchmarks: one a second for each module, ending at a time.
#pragma once

#include <cstdint>
#include <string>

// Writes a history file at `path` with a day of rows of `modules` modules (addresses 1..N,
// named "Kiln N") ending at `endMs`; false when it cannot be written.
bool BenchWriteHistoryDay(const std::string& path, std::int64_t endMs, std::uint32_t modules);
