// Windows: a window-subsystem program has no console of its own, so --version and --help
// would print nowhere when started from a command prompt.
#include "app/console_win.h"

#include <windows.h>

#include <cstdio>

void AttachParentConsoleOutput() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    // Redirected to a file or a pipe: the C runtime writes there already.
    if (out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN)
        return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    FILE* ignored = nullptr;
    freopen_s(&ignored, "CONOUT$", "w", stdout);
    freopen_s(&ignored, "CONOUT$", "w", stderr);
}
