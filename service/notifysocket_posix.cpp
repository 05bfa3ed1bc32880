// The notify socket's datagrams on Linux: a socket of our own that never blocks, and each
// send told not to wait (MSG_DONTWAIT) nor to raise SIGPIPE.
#include "service/notifysocket.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int SEND_FLAGS = MSG_DONTWAIT | MSG_NOSIGNAL;

// The socket address NOTIFY_SOCKET's `value` names, and its length as the binder used it
// (an abstract name is all of its bytes, without a terminating NUL).
struct CSocketAddress {
    sockaddr_un addr{};
    socklen_t length = 0;
};

CSocketAddress ToAddress(const std::string& value) {
    CSocketAddress a;
    a.addr.sun_family = AF_UNIX;
    value.copy(a.addr.sun_path, value.size());
    const bool abstract = value[0] == '@';
    if (abstract)
        a.addr.sun_path[0] = '\0';
    a.length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + value.size() + (abstract ? 0 : 1));
    return a;
}

// Why `value` names no socket we can send to; empty when it names one.
std::string AddressError(const std::string& value) {
    if (value[0] != '/' && value[0] != '@')
        return "not an absolute path nor an abstract name (@name)";
    if (value == "@")
        return "an abstract name with nothing after its @";
    if (value.size() - (value[0] == '@' ? 1 : 0) > NOTIFY_ADDRESS_MAX)
        return "longer than the " + std::to_string(NOTIFY_ADDRESS_MAX) +
               " characters a socket address holds";
    return {};
}

int SendTo(int fd, const std::string& message, const CSocketAddress* to) {
    iovec iov{const_cast<char*>(message.data()), message.size()};
    msghdr msg{};
    if (to != nullptr) {
        msg.msg_name = const_cast<sockaddr_un*>(&to->addr);
        msg.msg_namelen = to->length;
    }
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    for (;;) {
        if (::sendmsg(fd, &msg, SEND_FLAGS) >= 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

NotifySend Result(int err, int* error) {
    if (error != nullptr)
        *error = err;
    if (err == 0)
        return NotifySend::Sent;
    return err == EAGAIN || err == EWOULDBLOCK ? NotifySend::Full : NotifySend::Failed;
}

int NewSocket() {
    return ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

} // namespace

CNotifySocket::CNotifySocket(const char* address) : m_address(address ? address : "") {
    if (m_address.empty())
        return;
    m_error = AddressError(m_address);
    if (!m_error.empty())
        return;
    m_fd = NewSocket();
    if (m_fd < 0)
        m_error = std::strerror(errno);
}

CNotifySocket::~CNotifySocket() {
    if (m_fd >= 0)
        ::close(m_fd);
}

NotifySend CNotifySocket::Send(const std::string& message, int* error) {
    if (m_fd < 0)
        return Result(EBADF, error);
    const CSocketAddress to = ToAddress(m_address);
    return Result(SendTo(m_fd, message, &to), error);
}

NotifySend CNotifySocket::SendWithin(const std::string& message, int timeoutMs, int* error) {
    NotifySend sent = Send(message, error);
    if (sent != NotifySend::Full || timeoutMs <= 0)
        return sent;
    // Only a connected datagram socket can wait for room in its peer's queue.
    const int fd = NewSocket();
    const CSocketAddress to = ToAddress(m_address);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&to.addr), to.length) != 0) {
        sent = Result(errno, error);
        if (fd >= 0)
            ::close(fd);
        return sent;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        sent = Result(SendTo(fd, message, nullptr), error);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (sent != NotifySend::Full || left.count() <= 0)
            break;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            sent = Result(errno, error);
            break;
        }
    }
    ::close(fd);
    return sent;
}
