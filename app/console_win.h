// Windows: console output for a program built for the window subsystem.
#pragma once

// Makes printf reach the console the program was started from, when its standard output is
// not already a file or a pipe; does nothing when there is neither.
void AttachParentConsoleOutput();
