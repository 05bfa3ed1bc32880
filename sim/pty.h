// The simulator's pseudo-terminal and the symbolic link that names it.
#pragma once

#include <string>

struct CSimPty {
    int master = -1; // non-blocking; the module's side of the line
    int slave = -1;  // our own descriptor of the client's side, so a client's close is no hang-up
    std::string ptsName; // /dev/pts/N
};

// True while `pty` has a terminal.
inline bool SimPtyIsUp(const CSimPty& pty) {
    return pty.master >= 0;
}

// Makes a raw pseudo-terminal and points `link` at it (atomically, replacing a stale link, never
// a file that is not a link); on failure false, nothing left open, and a message in *error.
bool SimPtyOpen(CSimPty& pty, const std::string& link, std::string* error);

// Closes both sides, so a client sees a hang-up, and removes `link` if it still names this pty.
void SimPtyClose(CSimPty& pty, const std::string& link);
