// Test fixture: a notify socket as systemd makes one (a datagram socket bound to a path or an
// abstract name), read only when the test says so.
#pragma once

#include <QTemporaryDir>

#include <ostream>
#include <string>
#include <vector>

// Where the receiver's socket lives.
enum class NotifyAddressKind { Path, Abstract };

void PrintTo(NotifyAddressKind kind, std::ostream* os);

class CNotifyReceiver {
public:
    // Binds a fresh socket of `kind`; Bound() says whether that worked.
    explicit CNotifyReceiver(NotifyAddressKind kind);
    ~CNotifyReceiver();
    CNotifyReceiver(const CNotifyReceiver&) = delete;
    CNotifyReceiver& operator=(const CNotifyReceiver&) = delete;

    bool Bound() const { return m_bound; }
    // The value NOTIFY_SOCKET names it by: its path, or '@' and its abstract name.
    const std::string& Address() const { return m_address; }
    // The messages waiting, oldest first; the queue is empty after.
    std::vector<std::string> Received();
    // Fills the queue from a socket of the test's own until a send would block; how many
    // messages it took.
    int Fill();
    // Closes the socket: a sender blocked on it gets an error.
    void Close();

private:
    QTemporaryDir m_dir;
    std::string m_address;
    int m_fd = -1;
    bool m_bound = false;
};
