// The line the service's command line asks for: its port, and every module on it with its
// limits and rules, from --address or from the settings file of --config.
#pragma once

#include "monitor/modulesettings.h"
#include "runtime/options.h"

#include <string>

// The line `options` ask for into `line`: the COM port and baud of the command line, else of
// the file, else 1 and 9600; without a file, one module per address of --address (address 1
// when none), each with the command line's limits and rules, as the dialog's record takes
// them; with one, the file's modules, each value a module's own, else the command line's,
// else the top of the file's, else the default. False, with one error line (no program's
// name) in `error` and `line` untouched, when a module's deadband leaves its alarm no point
// to go off at.
bool MonitorLineFromOptions(const MonitorOptions& options, MonitorLineSettings& line,
                            std::string& error);
