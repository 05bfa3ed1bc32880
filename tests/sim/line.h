// The client's side of the simulator's line in plain POSIX calls, so the simulator is tested
// without the project's serial library.
#pragma once

#include <QString>

#include <string>

// An open descriptor of the simulator's terminal, closed on destruction.
class CTestLine {
public:
    explicit CTestLine(const QString& path);
    ~CTestLine();
    CTestLine(const CTestLine&) = delete;
    CTestLine& operator=(const CTestLine&) = delete;

    // True when the open succeeded.
    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    // Writes all of `bytes`; false on an error.
    bool Write(const std::string& bytes);
    // Reads until the bytes read end with `tail` or timeoutMs passed; everything read.
    std::string ReadUntil(const std::string& tail, int timeoutMs);
    // Reads until `count` bytes came or timeoutMs passed.
    std::string ReadCount(std::size_t count, int timeoutMs);
    // Reads whatever comes within timeoutMs.
    std::string ReadFor(int timeoutMs);
    // Writes `command` + CR and reads up to the first CR (included).
    std::string Exchange(const std::string& command, int timeoutMs = 3000);
    // Waits up to timeoutMs for the line to hang up: POLLHUP, then a read of 0 or EIO.
    bool WaitHangup(int timeoutMs);

private:
    // Reads what is there within the time left; false when the line ended.
    bool ReadSome(std::string* into, int timeoutMs);

    int m_fd = -1;
};
