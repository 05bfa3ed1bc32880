// The metrics file on Windows: not written. Node exporter's textfile collector, which reads
// it, runs on Linux; a start with --metrics-file ends with this reason instead.
#include "runtime/metrics.h"

namespace {

const char UNSUPPORTED[] = "metrics files are written on Linux only";

} // namespace

std::string MetricsTempPath(const std::string& path) {
    return path + ".tmp";
}

bool MetricsWriteFile(const std::string& /*path*/, const std::string& /*text*/,
                      std::string& error) {
    error = UNSUPPORTED;
    return false;
}

bool MetricsCheckPath(const std::string& /*path*/, std::string& error) {
    error = UNSUPPORTED;
    return false;
}
