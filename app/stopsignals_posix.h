// SIGTERM, SIGINT and SIGHUP (a kill, Ctrl+C, a logout) on Linux.
#pragma once

// After the application object: a stop request closes the windows as the user would, so a
// run ends through its teardown and the serial port, with its lock file, is closed.
void InstallStopSignals();
