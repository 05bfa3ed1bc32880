// A write that waits while the test keeps its gate closed, as a write on a frozen or hung file
// system does. It keeps the texts that passed and counts the writes made on the thread that
// made the gate (the monitor's, where no write may run).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Long enough for any machine, short enough that a write stuck by a fault ends the test.
constexpr int GATE_MAX_WAIT_MS = 3000;

class CWriteGate {
public:
    void Close() { Set(false); }
    void Open() { Set(true); }

    // The write's side: waits while the gate is closed (at most GATE_MAX_WAIT_MS).
    void Pass(const std::string& text) {
        std::unique_lock lock(m_mutex);
        if (std::this_thread::get_id() == m_owner)
            ++m_nOnOwner;
        ++m_nWaiting;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::milliseconds(GATE_MAX_WAIT_MS),
                           [&] { return m_bOpen; });
        --m_nWaiting;
        m_passed.push_back(text);
        m_changed.notify_all();
    }

    // Waits until a write waits at the gate; false when none came within timeoutMs.
    bool WaitForWaiting(int timeoutMs) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_nWaiting > 0; });
    }
    // Waits until `count` writes have passed.
    bool WaitForPassed(std::size_t count, int timeoutMs) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_passed.size() >= count; });
    }
    std::vector<std::string> Passed() {
        std::lock_guard lock(m_mutex);
        return m_passed;
    }
    // Writes made on the gate's maker's thread.
    int OnOwner() {
        std::lock_guard lock(m_mutex);
        return m_nOnOwner;
    }

private:
    void Set(bool open) {
        std::lock_guard lock(m_mutex);
        m_bOpen = open;
        m_changed.notify_all();
    }

    const std::thread::id m_owner = std::this_thread::get_id();
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bOpen = true;
    int m_nWaiting = 0;
    int m_nOnOwner = 0;
    std::vector<std::string> m_passed;
};
