/*
 * Talks to a terminal through one non-blocking descriptor, using poll for every wait. The timed
 * reads share a pattern: a deadline is fixed once, then ReadSome appends chunks until the
 * condition is met, time runs out or the line ends. They return whatever arrived, so a caller
 * tells a timeout from success by the bytes themselves.
 */
#include "line.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Never negative, since poll takes a negative timeout as wait forever; 0.9 ms left truncates
    // to 0 and ends the loops.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

CTestLine::CTestLine(const QString& path) {
    // O_NOCTTY keeps the terminal from becoming the process's controlling one.
    m_fd = open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

CTestLine::~CTestLine() {
    if (m_fd >= 0)
        close(m_fd);
}

bool CTestLine::Write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            // The 2000 ms limit applies to each stall, not to the whole write.
            pollfd pfd{m_fd, POLLOUT, 0};
            if (poll(&pfd, 1, 2000) <= 0)
                return false;
        } else if (!(n < 0 && errno == EINTR)) {
            return false;
        }
    }
    return true;
}

bool CTestLine::ReadSome(std::string* into, int timeoutMs) {
    pollfd pfd{m_fd, POLLIN, 0};
    const int ready = poll(&pfd, 1, timeoutMs);
    // A timeout counts as success here; the caller's deadline ends the loop.
    if (ready <= 0)
        return true;
    char buffer[4096];
    const ssize_t n = read(m_fd, buffer, sizeof buffer);
    if (n > 0) {
        into->append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    return n < 0 && (errno == EAGAIN || errno == EINTR);
}

std::string CTestLine::ReadUntil(const std::string& tail, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string bytes;
    // The tail is matched against everything collected, so one split across two reads is still
    // found.
    while (!EndsWith(bytes, tail) && MsLeft(deadline) > 0) {
        if (!ReadSome(&bytes, MsLeft(deadline)))
            break;
    }
    return bytes;
}

std::string CTestLine::ReadCount(std::size_t count, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string bytes;
    // May return more than `count`, as one read takes up to 4096 bytes.
    while (bytes.size() < count && MsLeft(deadline) > 0) {
        if (!ReadSome(&bytes, MsLeft(deadline)))
            break;
    }
    return bytes;
}

std::string CTestLine::ReadFor(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string bytes;
    while (MsLeft(deadline) > 0) {
        if (!ReadSome(&bytes, MsLeft(deadline)))
            break;
    }
    return bytes;
}

std::string CTestLine::Exchange(const std::string& command, int timeoutMs) {
    if (!Write(command + "\r"))
        return "(write failed)";
    return ReadUntil("\r", timeoutMs);
}

bool CTestLine::WaitHangup(int timeoutMs) {
    pollfd pfd{m_fd, POLLIN, 0};
    // POLLHUP is reported unasked. Waiting input also ends the poll, giving false, so drain it
    // first.
    if (poll(&pfd, 1, timeoutMs) <= 0 || (pfd.revents & POLLHUP) == 0)
        return false;
    char byte = 0;
    const ssize_t n = read(m_fd, &byte, 1);
    return n == 0 || (n < 0 && errno == EIO);
}
