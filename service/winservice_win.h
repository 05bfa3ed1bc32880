// norvak-monitord as the Windows service norvak-monitord: run under the service control
// manager, and its registration (--install-service, --uninstall-service).
#pragma once

#include <string>

// WinServiceMain's answer when the process is an ordinary console program.
constexpr int WIN_SERVICE_CONSOLE = -1;

// Wait hints: the start opens the port and clears the outputs; the stop ends a tick, waits
// the teardown's pause and closes the port.
constexpr unsigned WIN_SERVICE_START_WAIT_MS = 10000;
constexpr unsigned WIN_SERVICE_STOP_WAIT_MS = 10000;

// Installs or removes the service when the command line asks for it, or runs the service when
// the service manager started the process, and returns the exit status. WIN_SERVICE_CONSOLE
// when started by hand (the console program then runs as on Linux, and reports a bad command
// line itself). Keeps argv for the service's application object.
int WinServiceMain(int argc, char** argv, const char* version);
