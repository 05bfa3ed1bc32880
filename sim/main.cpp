// norvak-sim: a Norvak I/O module on a pseudo-terminal, for the demo and the tests.
#include <cstdio>
#include <string>

#include "norvak/version.h"
#include "sim/options.h"
#include "sim/simulator.h"

int main(int argc, char** argv) {
    CSimOptions options;
    std::string error;
    if (!SimParseOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "norvak-sim: %s (see norvak-sim --help)\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(SimHelpText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("norvak-sim %s\n", NORVAK_VERSION_STRING);
        return 0;
    }
    CSimulator simulator(options);
    return simulator.Run();
}
