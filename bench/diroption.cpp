// The benchmarks' own --dir option.
#include "bench/diroption.h"

#include <cstring>

std::string BenchTakeDirOption(int& argc, char** argv, const std::string& fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--dir") != 0)
            continue;
        const std::string dir = argv[i + 1];
        for (int k = i; k + 2 <= argc; ++k)
            argv[k] = argv[k + 2];
        argc -= 2;
        return dir;
    }
    return fallback;
}
