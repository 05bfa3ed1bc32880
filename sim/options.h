// The simulator's command line.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sim/faults.h"

struct CSimOptions {
    std::string link;
    std::vector<int> addresses = {1}; // one module each, in rising order
    int temperature = 25;
    bool wave = false;
    double waveMin = 30;
    double waveMax = 50;
    double wavePeriodS = 60;
    int baud = 0;
    bool lineTiming = false;
    std::vector<std::pair<SimFault, int>> faults;
    std::string preload; // bytes, escapes already resolved
    bool seedGiven = false;
    unsigned seed = 0;
    std::string control; // a FIFO to read control lines from instead of standard input
    bool help = false;
    bool version = false;
};

// Parses argv with getopt_long ("--opt VALUE" or "--opt=VALUE", -h for --help); on failure false
// and a message for the user in *error. Uses getopt's globals: one call at a time.
bool SimParseOptions(int argc, char** argv, CSimOptions* options, std::string* error);

// The text --help prints: every option, control line, log line and fault.
std::string SimHelpText();

// Parses a whole decimal integer (optional '-'); false on anything else.
bool SimParseInt(const std::string& text, int* value);

// Parses --address's value: "N", "N-M" or a comma list of them ("1,3,5-8"), each address from 1
// to 255 and none twice, into *addresses in rising order; on failure false and a message in
// *error.
bool SimParseAddresses(const std::string& text, std::vector<int>* addresses, std::string* error);
