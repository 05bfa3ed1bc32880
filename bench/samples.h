// Per-exchange timings collected inside a benchmark: percentiles and a dump for the plot.
#pragma once

#include <string>
#include <vector>

// The value below which `fraction` (0..1) of `samples` lie (nearest rank); 0 when empty.
double SamplePercentile(std::vector<double> samples, double fraction);

// Writes one value per line to `path`; false when the file cannot be written.
bool SampleWrite(const std::vector<double>& samples, const std::string& path);
