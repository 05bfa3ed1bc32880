// An in-process stand-in for the module on a pseudo-terminal: answers every read command at once.
// Lets the round-trip benchmark run where no simulator is at hand.
#pragma once

#include <atomic>
#include <string>
#include <thread>

class CEchoPeer {
public:
    // Makes the pseudo-terminal and a link to it at `linkPath`; IsReady() tells whether it worked.
    explicit CEchoPeer(const std::string& linkPath);
    // Stops the answering thread and removes the link.
    ~CEchoPeer();
    CEchoPeer(const CEchoPeer&) = delete;
    CEchoPeer& operator=(const CEchoPeer&) = delete;

    // True when the link exists and the answering thread runs.
    bool IsReady() const { return m_bReady; }

private:
    void Run();

    std::string m_strLink;
    int m_nMaster = -1;
    int m_nSlave = -1;
    int m_stopPipe[2] = {-1, -1};
    bool m_bReady = false;
    std::thread m_thread;
};
