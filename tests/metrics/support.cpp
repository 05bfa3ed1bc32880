/*
 * Fetches pages from servers on the loopback address and looks for lines in files, for tests that
 * poll programs they have just started. A request runs over one non-blocking socket: connect,
 * send, then collect the reply until the server closes, with the time left measured against a
 * single deadline. A failure is reported as false, -1 or an empty text rather than thrown, so
 * callers can simply try again. Nothing is kept between calls.
 */
#include "support.h"

#include <QDeadlineTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A socket connected to 127.0.0.1:port within the deadline, or -1.
int Connect(int port, const QDeadlineTimer& deadline) {
    // Non-blocking, so that connect returns at once and the poll below does the waiting, with the
    // deadline as its limit.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS) {
            ::close(fd);
            return -1;
        }
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        // A failed connect makes the socket writable as well, so SO_ERROR has to tell success from
        // a refusal. Once the deadline has passed, the remaining time is 0 and poll returns
        // without waiting.
        if (::poll(&p, 1, static_cast<int>(deadline.remainingTime())) != 1 ||
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

} // namespace

int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = -1;
    // The address asks for port 0, which lets the kernel choose a free one; getsockname then reads
    // back which it was.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

bool HttpGet(int port, const std::string& path, std::string& body, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    const int fd = Connect(port, deadline);
    if (fd < 0)
        return false;
    const std::string request =
        "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    std::size_t sent = 0;
    std::string response;
    bool ok = true;
    while (ok && sent < request.size()) {
        pollfd p{fd, POLLOUT, 0};
        ok = ::poll(&p, 1, static_cast<int>(deadline.remainingTime())) == 1;
        // Without MSG_NOSIGNAL a server that has closed the connection would end the test process
        // with SIGPIPE.
        const ssize_t n =
            ok ? ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL) : -1;
        ok = n > 0 || (n < 0 && errno == EAGAIN);
        if (n > 0)
            sent += static_cast<std::size_t>(n);
    }
    // HTTP/1.0 with Connection: close: the reply ends where the server closes.
    while (ok) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(deadline.remainingTime())) != 1) {
            ok = false;
            break;
        }
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0)
            break;
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            ok = false;
        if (n > 0)
            response.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // In "HTTP/1.1 200 OK" the first 7 characters are fixed, the one at index 7 may be any minor
    // version, and " 200 " starts at index 8. Other statuses count as failure and leave `body` as
    // it was.
    const std::size_t headerEnd = response.find("\r\n\r\n");
    // "HTTP/1.x 200 ..."
    if (!ok || headerEnd == std::string::npos || response.compare(0, 7, "HTTP/1.") != 0 ||
        response.compare(8, 5, " 200 ") != 0)
        return false;
    body = response.substr(headerEnd + 4);
    return true;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool HasLine(const std::string& text, const std::string& line) {
    std::istringstream in(text);
    // A last line without a line break counts too; a "\r" before the break stays in the line and
    // prevents a match.
    for (std::string l; std::getline(in, l);)
        if (l == line)
            return true;
    return false;
}
