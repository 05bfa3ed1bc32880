// The platform's half of the metrics file: what is at a path, without following a link, and
// the data's way to the disk.
#pragma once

#include <string>

// What stands at a path the metrics file is to replace.
enum class MetricsNode {
    Missing, // nothing: the write makes the file
    Ours,    // our own regular file with no other link to it: the write may replace it
    Foreign, // anything else: it is never replaced
};

// What is at `path` itself (a link is not followed). For Foreign, the reason in `reason`.
MetricsNode MetricsInspectPath(const std::string& path, std::string& reason);

// Empty when `dir` is an existing directory, else the reason it cannot take the file.
std::string MetricsDirectoryError(const std::string& dir);

// Empty when the data written to descriptor `fd` reached the disk, else the system's reason.
std::string MetricsSyncData(int fd);
