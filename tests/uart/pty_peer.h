// A scripted device on a pseudo-terminal: the far end of the line for the serial library.
#pragma once

#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class CPtyPeer {
public:
    // Called on the peer's thread for every command (without its CR); it answers with Write.
    using Responder = std::function<void(const std::string& command, CPtyPeer& peer)>;

    // Makes a pseudo-terminal and a link to its device at `linkPath`.
    explicit CPtyPeer(QString linkPath);
    ~CPtyPeer();
    CPtyPeer(const CPtyPeer&) = delete;
    CPtyPeer& operator=(const CPtyPeer&) = delete;

    // True when the pseudo-terminal and its link exist.
    bool IsUp() const { return m_master >= 0; }
    // Replaces the script that answers commands (default: no answer).
    void SetResponder(Responder responder);
    // Writes `bytes` to the line now.
    void Write(std::string_view bytes);
    // Waits (up to 2 s) until the client side's input queue holds at least `count` bytes.
    bool WaitQueued(int count);
    // Waits (up to 2 s) until `count` commands have been answered in all.
    bool WaitAnswered(std::size_t count);
    // Commands received so far, in order.
    std::vector<std::string> Commands();
    // Closes both sides and removes the link, as a pulled adapter does.
    void HangUp();
    // A new pseudo-terminal behind the same link.
    void Reappear();
    // The device the link points at, e.g. /dev/pts/4.
    const std::string& DeviceName() const { return m_strDevice; }
    // Our own descriptor of the client side, for checking its line settings.
    int SlaveFd() const { return m_slave; }

private:
    void Open();
    void Run();
    void Stop();

    QString m_strLink;
    std::string m_strDevice;
    int m_master = -1;
    int m_slave = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Responder m_responder;
    std::vector<std::string> m_commands;
    std::size_t m_nAnswered = 0;
};
