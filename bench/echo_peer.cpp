/*
 * Answers a serial client from a background thread, with a pseudo-terminal in place of the cable.
 * The constructor prepares the terminal, the link and the stop pipe before it starts the thread.
 * The destructor wakes the thread through the pipe and joins it before closing the descriptors it
 * polls.
 */
#include "bench/echo_peer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

CEchoPeer::CEchoPeer(const std::string& linkPath) : m_strLink(linkPath) {
    m_nMaster = posix_openpt(O_RDWR | O_NOCTTY);
    if (m_nMaster < 0 || grantpt(m_nMaster) != 0 || unlockpt(m_nMaster) != 0)
        return;
    const char* name = ptsname(m_nMaster);
    if (name == nullptr)
        return;
    // Our own slave descriptor keeps the line up while the client closes and reopens it.
    m_nSlave = open(name, O_RDWR | O_NOCTTY);
    if (m_nSlave < 0)
        return;
    termios tio{};
    tcgetattr(m_nSlave, &tio);
    // Without raw mode the line would echo each reply back to the master, where Run would take it
    // for a command.
    cfmakeraw(&tio);
    tcsetattr(m_nSlave, TCSANOW, &tio);
    // symlink fails on an existing path, so a leftover link goes first.
    unlink(m_strLink.c_str());
    if (symlink(name, m_strLink.c_str()) != 0 || pipe(m_stopPipe) != 0)
        return;
    m_bReady = true;
    m_thread = std::thread([this] { Run(); });
}

CEchoPeer::~CEchoPeer() {
    if (m_thread.joinable()) {
        char c = 'q';
        (void)!write(m_stopPipe[1], &c, 1);
        m_thread.join();
    }
    for (int fd : {m_nMaster, m_nSlave, m_stopPipe[0], m_stopPipe[1]})
        if (fd >= 0)
            close(fd);
    unlink(m_strLink.c_str());
}

void CEchoPeer::Run() {
    char line[64];
    size_t len = 0;
    for (;;) {
        pollfd fds[2] = {{m_nMaster, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Checked before the master, so a stop wins over waiting commands.
        if (fds[1].revents != 0)
            return;
        char buf[64];
        ssize_t n = read(m_nMaster, buf, sizeof buf);
        if (n <= 0) {
            // No client has the line open: EIO until one opens it again.
            usleep(1000);
            continue;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] != '\r') {
                // Bytes past 64 are dropped, which is harmless because only the first one picks
                // the reply.
                if (len < sizeof line)
                    line[len++] = buf[i];
                continue;
            }
            // "~AA7N" reads 25 (hex 19); everything else is acknowledged.
            const char* reply = (len >= 1 && line[0] == '~') ? "!19\r" : ">\r";
            (void)!write(m_nMaster, reply, std::strlen(reply));
            len = 0;
        }
    }
}
