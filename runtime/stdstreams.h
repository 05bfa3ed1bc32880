// Standard input, output and error as the program's first lines must find them.
#pragma once

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

// Opens the null device on each of descriptors 0, 1 and 2 that is closed, so that no
// descriptor the program makes later (an event loop's, a socket, the serial port) takes a
// standard stream's number and receives what is printed there. Call it first in main.
// Windows numbers its handles otherwise: nothing to do there.
inline void OpenClosedStandardStreams() {
#ifndef _WIN32
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1)
            continue;
        // The lowest free number: this one, as those below it are open by now.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened > fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
#endif
}
