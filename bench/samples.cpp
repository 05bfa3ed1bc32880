/*
 * Sorts a private copy of the timings to pick percentiles, and dumps timings as text.
 */
#include "bench/samples.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

double SamplePercentile(std::vector<double> samples, double fraction) {
    if (samples.empty())
        return 0.0;
    std::sort(samples.begin(), samples.end());
    // Ranks count from 1: 0.99 of 150 samples gives 148.5, so rank 149, index 148.
    auto rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(samples.size())));
    rank = std::clamp<size_t>(rank, 1, samples.size());
    return samples[rank - 1];
}

bool SampleWrite(const std::vector<double>& samples, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr)
        return false;
    for (double v : samples)
        std::fprintf(f, "%.3f\n", v);
    // Buffered writes may fail only at this flush.
    return std::fclose(f) == 0;
}
