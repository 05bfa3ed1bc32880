// The scripted device: reads commands up to CR on the master side and answers by script.
#include "pty_peer.h"

#include <QFile>

#include <chrono>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {
// Plays a serial device on a pseudo-terminal whose slave end is reached through a symbolic link. A
// thread reads the master end, cuts the input at carriage returns, records each command and runs
// the current responder, which replies through Write. The mutex guards the responder, the command
// list and the answered count, which the test's thread also uses. A byte in the wake pipe ends the
// thread, and this must happen before the descriptors are closed.
constexpr auto WAIT_LIMIT = std::chrono::seconds(2);
}

CPtyPeer::CPtyPeer(QString linkPath) : m_strLink(std::move(linkPath)) {
    Open();
}

CPtyPeer::~CPtyPeer() {
    HangUp();
}

void CPtyPeer::Open() {
    char name[128] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        // With both at -1 and no thread started, a later HangUp finds nothing to close.
        m_master = m_slave = -1;
        return;
    }
    // Raw mode turns off echo and the translation of carriage return to newline, either of which
    // would alter the bytes under test.
    termios line = {};
    ::tcgetattr(m_slave, &line);
    ::cfmakeraw(&line);
    ::tcsetattr(m_slave, TCSANOW, &line);
    m_strDevice = name;
    // Re-point the link in one step, as a device node coming back would.
    const QByteArray link = QFile::encodeName(m_strLink);
    // symlink refuses an existing name, so the link is made under a temporary name and renamed
    // over the old one; unlink first clears any leftover.
    const QByteArray temporary = link + ".new";
    ::unlink(temporary.constData());
    if (::symlink(name, temporary.constData()) != 0 ||
        ::rename(temporary.constData(), link.constData()) != 0)
        std::perror("link");
    if (::pipe(m_wake) != 0)
        std::perror("pipe");
    m_thread = std::thread([this] { Run(); });
}

void CPtyPeer::Run() {
    // Kept across reads: "~01" then "75\r" gives one command, while "~1\r~2\r" in one read gives
    // two.
    std::string pending;
    for (;;) {
        pollfd fds[2] = {{m_master, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        // Checked before the master, so a stop request wins over input still waiting.
        if (fds[1].revents != 0)
            return;
        char buffer[256];
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != '\r') {
                pending += buffer[i];
                continue;
            }
            // Copied under the lock but called outside it, so a script can sleep or call
            // SetResponder without blocking others or deadlocking.
            Responder responder;
            {
                const std::lock_guard lock(m_mutex);
                m_commands.push_back(pending);
                responder = m_responder;
            }
            if (responder)
                responder(pending, *this);
            pending.clear();
            {
                const std::lock_guard lock(m_mutex);
                // Counted only after the responder returns, so WaitAnswered(1) also means the
                // first command's script has finished writing.
                ++m_nAnswered;
            }
            m_changed.notify_all();
        }
    }
}

void CPtyPeer::SetResponder(Responder responder) {
    const std::lock_guard lock(m_mutex);
    m_responder = std::move(responder);
}

void CPtyPeer::Write(std::string_view bytes) {
    std::size_t done = 0;
    // A write may take only part of the bytes, so the rest is retried; an error ends the attempt
    // silently.
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

// Counts bytes waiting unread at the slave end without consuming them; "!AA\r" needs a count of 4.
bool CPtyPeer::WaitQueued(int count) {
    const auto end = std::chrono::steady_clock::now() + WAIT_LIMIT;
    while (std::chrono::steady_clock::now() < end) {
        int queued = 0;
        if (::ioctl(m_slave, FIONREAD, &queued) == 0 && queued >= count)
            return true;
        ::poll(nullptr, 0, 1);
    }
    return false;
}

// The count is a running total that HangUp and Reappear do not reset.
bool CPtyPeer::WaitAnswered(std::size_t count) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, WAIT_LIMIT, [&] { return m_nAnswered >= count; });
}

std::vector<std::string> CPtyPeer::Commands() {
    const std::lock_guard lock(m_mutex);
    return m_commands;
}

void CPtyPeer::Stop() {
    if (m_thread.joinable()) {
        const char stop = 'x';
        if (::write(m_wake[1], &stop, 1) != 1)
            std::perror("wake");
        // Waits for a running responder to finish, so the thread no longer uses the pipe or the
        // master when they are closed.
        m_thread.join();
    }
    for (int& fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
        // Marks the end as closed, so a second Stop, as from the destructor after HangUp, does not
        // close a reused descriptor.
        fd = -1;
    }
}

void CPtyPeer::HangUp() {
    Stop();
    if (m_master >= 0) {
        ::close(m_slave);
        ::close(m_master);
        ::unlink(QFile::encodeName(m_strLink).constData());
    }
    m_master = m_slave = -1;
}

// The responder and recorded commands carry over; only the terminal pair, link, pipe and thread
// are new.
void CPtyPeer::Reappear() {
    HangUp();
    Open();
}
