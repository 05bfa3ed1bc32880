// The benchmarks' own --dir option, taken out of the command line before Google Benchmark
// reads the rest.
#pragma once

#include <string>

// Removes "--dir DIR" from argv (and argc) and returns DIR; `fallback` when it is not given.
std::string BenchTakeDirOption(int& argc, char** argv, const std::string& fallback);
