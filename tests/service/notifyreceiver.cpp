#include "notifyreceiver.h"

#include <atomic>
#include <cstddef>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A name no other test process takes at the same time.
std::string AbstractName() {
    static std::atomic<int> count{0};
    return "@norvak-notify-test-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
}

// The address of `value` as systemd binds it: an abstract name is all of its bytes, no NUL.
socklen_t ToAddress(const std::string& value, sockaddr_un& addr) {
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    value.copy(addr.sun_path, sizeof addr.sun_path - 1);
    const bool abstract = value[0] == '@';
    if (abstract)
        addr.sun_path[0] = '\0';
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + value.size() +
                                  (abstract ? 0 : 1));
}

} // namespace

CNotifyReceiver::CNotifyReceiver(NotifyAddressKind kind)
    : m_address(kind == NotifyAddressKind::Path
                    ? m_dir.filePath(QStringLiteral("notify")).toStdString()
                    : AbstractName()) {
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    const socklen_t length = ToAddress(m_address, addr);
    m_bound = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), length) == 0;
}

CNotifyReceiver::~CNotifyReceiver() {
    Close();
}

std::vector<std::string> CNotifyReceiver::Received() {
    std::vector<std::string> messages;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0)
            return messages;
        messages.emplace_back(buf, static_cast<std::size_t>(n));
    }
}

int CNotifyReceiver::Fill() {
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    const socklen_t length = ToAddress(m_address, addr);
    int count = 0;
    while (fd >= 0 &&
           ::sendto(fd, "X=1", 3, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr), length) == 3)
        ++count;
    if (fd >= 0)
        ::close(fd);
    return count;
}

void CNotifyReceiver::Close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void PrintTo(NotifyAddressKind kind, std::ostream* os) {
    *os << (kind == NotifyAddressKind::Path ? "Path" : "Abstract");
}
