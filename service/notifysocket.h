// Datagrams to systemd's notify socket that never wait for its reader: a stuck systemd is
// exactly when the monitoring must go on, and libsystemd's sd_notify blocks once the socket's
// queue is full.
#pragma once

#include <cstddef>
#include <string>

// The longest socket path or abstract name (without its '@') the system can address.
constexpr std::size_t NOTIFY_ADDRESS_MAX = 107;

// What became of one message.
enum class NotifySend { Sent, Full, Failed };

class CNotifySocket {
public:
    // Sends to `address`, NOTIFY_SOCKET's value: a path, or an abstract name when it begins
    // with '@'. Null or empty: nothing to send to. Error() says why an address was refused.
    explicit CNotifySocket(const char* address);
    ~CNotifySocket();
    CNotifySocket(const CNotifySocket&) = delete;
    CNotifySocket& operator=(const CNotifySocket&) = delete;

    // True when there is a socket to send to.
    bool Enabled() const { return m_fd >= 0; }
    // NOTIFY_SOCKET's value as given.
    const std::string& Address() const { return m_address; }
    // Why the address given cannot be used (not a path, too long, no socket); empty if it can.
    const std::string& Error() const { return m_error; }
    // Sends `message` as one datagram, or drops it (Full when the receiver's queue has no room);
    // never waits. The system's error number in *error when it was not sent.
    NotifySend Send(const std::string& message, int* error = nullptr);
    // As Send, but waits up to timeoutMs for the receiver to make room.
    NotifySend SendWithin(const std::string& message, int timeoutMs, int* error = nullptr);

private:
    std::string m_address;
    std::string m_error;
    int m_fd = -1;
};
