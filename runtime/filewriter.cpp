// The file writer's thread, its one-slot mailbox and its bounded queue.
#include "runtime/filewriter.h"

#include "runtime/stopsignals.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// `span` as a log line says it: whole seconds, or milliseconds below one.
std::string Duration(std::chrono::milliseconds span) {
    if (span.count() >= 1000 && span.count() % 1000 == 0)
        return std::to_string(span.count() / 1000) + " s";
    return std::to_string(span.count()) + " ms";
}

} // namespace

struct CFileWriterThread::State {
    State(WriteFn write, int stuckMs, std::size_t queueBound)
        : m_write(std::move(write)), m_stuck(stuckMs), m_queueBound(queueBound) {}

    // Notes the end of a write; a change is told only where failing begins or ends.
    void Record(bool ok, std::string error) {
        if (ok != m_bFailing)
            return;
        m_bFailing = !ok;
        m_changes.push_back({!ok, std::move(error)});
    }

    const WriteFn m_write;
    const std::chrono::milliseconds m_stuck;
    const std::size_t m_queueBound; // 0: the one-slot mailbox
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // All below guarded by m_mutex.
    std::deque<std::string> m_pending; // the texts not begun, oldest first
    std::uint64_t m_dropped = 0;       // dropped since dropping began
    bool m_bBusy = false;              // a write is under way
    Clock::time_point m_busySince;
    bool m_bFailing = false;
    std::vector<CFileWriteChange> m_changes;
    bool m_bStop = false;
    std::thread m_thread;
};

namespace {

// The thread: writes the texts handed over, one at a time, until told to stop.
void WriteTexts(const std::shared_ptr<CFileWriterThread::State>& state) {
    BlockSignalsOnThisThread();
    std::unique_lock lock(state->m_mutex);
    for (;;) {
        state->m_changed.wait(lock, [&] { return !state->m_pending.empty() || state->m_bStop; });
        if (state->m_pending.empty())
            return; // stopped with nothing left
        const std::string text = std::move(state->m_pending.front());
        state->m_pending.pop_front();
        state->m_bBusy = true;
        state->m_busySince = Clock::now();
        lock.unlock();
        std::string error;
        const bool ok = state->m_write(text, error);
        lock.lock();
        state->m_bBusy = false;
        state->Record(ok, std::move(error));
        state->m_changed.notify_all();
    }
}

} // namespace

CFileWriterThread::CFileWriterThread(WriteFn write, int stuckMs, std::size_t queueBound)
    : m_state(std::make_shared<State>(std::move(write), stuckMs, queueBound)) {
    m_state->m_thread = std::thread(WriteTexts, m_state);
}

CFileWriterThread::~CFileWriterThread() {
    if (!m_bFinished)
        Finish(FILE_WRITER_EXIT_WAIT_MS);
}

void CFileWriterThread::Post(std::string text) {
    std::lock_guard lock(m_state->m_mutex);
    State& state = *m_state;
    if (state.m_queueBound == 0) {
        state.m_pending.clear();
    } else if (state.m_pending.size() >= state.m_queueBound) {
        // The writer is stuck: what is gathered stays, the newest is given up.
        if (state.m_dropped++ == 0)
            state.m_changes.push_back({true, {}, true, 0});
        return;
    } else if (state.m_dropped > 0) {
        state.m_changes.push_back({false, {}, true, state.m_dropped});
        state.m_dropped = 0;
    }
    state.m_pending.push_back(std::move(text));
    state.m_changed.notify_all();
}

std::vector<CFileWriteChange> CFileWriterThread::TakeChanges() {
    std::lock_guard lock(m_state->m_mutex);
    State& state = *m_state;
    if (state.m_bBusy && !state.m_bFailing && Clock::now() - state.m_busySince >= state.m_stuck) {
        // The file system does not answer: said once; the write's own end follows.
        state.m_bFailing = true;
        state.m_changes.push_back({true, "a write has not finished in " + Duration(state.m_stuck)});
    }
    return std::exchange(state.m_changes, {});
}

bool CFileWriterThread::Flush(int timeoutMs) {
    std::unique_lock lock(m_state->m_mutex);
    return m_state->m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return m_state->m_pending.empty() && !m_state->m_bBusy;
    });
}

bool CFileWriterThread::Finish(int timeoutMs) {
    if (m_bFinished)
        return Flush(0);
    m_bFinished = true;
    {
        std::lock_guard lock(m_state->m_mutex);
        m_state->m_bStop = true;
        m_state->m_changed.notify_all();
    }
    if (Flush(timeoutMs)) {
        m_state->m_thread.join();
        return true;
    }
    m_state->m_thread.detach();
    return false;
}
