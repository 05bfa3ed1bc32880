// A file kept by a thread of its own from the latest text handed to it, so that the monitoring
// thread never waits on a file system (a frozen or hung mount blocks a write for as long as it
// lasts). A one-slot mailbox: a newer text replaces one whose write has not begun. What the
// writes did comes back as changes between failing and working, which the owner takes on its
// own thread. A queue variant (the history file's) keeps every text instead, up to a bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// How long the end of a program waits for the last write.
constexpr int FILE_WRITER_EXIT_WAIT_MS = 2000;
// A write under way for longer counts as failing until it ends.
constexpr int FILE_WRITER_STUCK_MS = 5000;

// Writes began to fail (with the reason), or work again; or, for a queue (`drops`), texts
// began to be dropped (`failing`), or are taken again after `dropped` were.
struct CFileWriteChange {
    bool failing = false;
    std::string error;
    bool drops = false;
    std::uint64_t dropped = 0;
};

class CFileWriterThread {
public:
    // One write of `text`: false with the reason in `error`. Runs on the writer's thread, and
    // may outlive the owner there, so it holds copies of what it needs.
    using WriteFn = std::function<bool(const std::string& text, std::string& error)>;

    // Starts the thread; a write that takes longer than `stuckMs` is reported as failing. With
    // `queueBound` 0 a text replaces one not begun; else every text is written, in order and
    // by a call of its own, and one handed over while `queueBound` wait is dropped and counted.
    explicit CFileWriterThread(WriteFn write, int stuckMs = FILE_WRITER_STUCK_MS,
                               std::size_t queueBound = 0);
    // Finish(FILE_WRITER_EXIT_WAIT_MS) unless Finish was called.
    ~CFileWriterThread();
    CFileWriterThread(const CFileWriterThread&) = delete;
    CFileWriterThread& operator=(const CFileWriterThread&) = delete;

    // Hands over `text` as the next to write (replacing a text not yet begun, or queued
    // behind the others); never waits on a write.
    void Post(std::string text);
    // The changes since the last call, oldest first. Never waits on a write.
    std::vector<CFileWriteChange> TakeChanges();
    // Waits up to timeoutMs until every text handed over is written or failed; true then.
    bool Flush(int timeoutMs);
    // Writes what is left to write and ends the thread, waiting up to timeoutMs; a write
    // still under way then keeps the thread, which ends with the process. True when it ended.
    bool Finish(int timeoutMs);

    // Shared with the thread, which may outlive the writer while its write is blocked.
    struct State;

private:
    std::shared_ptr<State> m_state;
    bool m_bFinished = false;
};
