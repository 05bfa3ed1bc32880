// A file kept by a thread of its own from the latest text handed to it, so that the monitoring
// thread never waits on a file system (a frozen or hung mount blocks a write for as long as it
// lasts). A one-slot mailbox: a newer text replaces one whose write has not begun. What the
// writes did comes back as changes between failing and working, which the owner takes on its
// own thread. A history file would hand over its rows the same way, the rows not yet written
// gathered in the slot instead of replaced.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

// How long the end of a program waits for the last write.
constexpr int FILE_WRITER_EXIT_WAIT_MS = 2000;
// A write under way for longer counts as failing until it ends.
constexpr int FILE_WRITER_STUCK_MS = 5000;

// Writes began to fail (with the reason), or work again.
struct CFileWriteChange {
    bool failing = false;
    std::string error;
};

class CFileWriterThread {
public:
    // One write of `text`: false with the reason in `error`. Runs on the writer's thread, and
    // may outlive the owner there, so it holds copies of what it needs.
    using WriteFn = std::function<bool(const std::string& text, std::string& error)>;

    // Starts the thread; a write that takes longer than `stuckMs` is reported as failing.
    explicit CFileWriterThread(WriteFn write, int stuckMs = FILE_WRITER_STUCK_MS);
    // Finish(FILE_WRITER_EXIT_WAIT_MS) unless Finish was called.
    ~CFileWriterThread();
    CFileWriterThread(const CFileWriterThread&) = delete;
    CFileWriterThread& operator=(const CFileWriterThread&) = delete;

    // Hands over `text` as the next to write, replacing a text not yet begun; never waits on
    // a write.
    void Post(std::string text);
    // The changes since the last call, oldest first. Never waits on a write.
    std::vector<CFileWriteChange> TakeChanges();
    // Waits up to timeoutMs until the text handed over last is written or failed; true then.
    bool Flush(int timeoutMs);
    // Writes the text handed over last and ends the thread, waiting up to timeoutMs; a write
    // still under way then keeps the thread, which ends with the process. True when it ended.
    bool Finish(int timeoutMs);

    // Shared with the thread, which may outlive the writer while its write is blocked.
    struct State;

private:
    std::shared_ptr<State> m_state;
    bool m_bFinished = false;
};
