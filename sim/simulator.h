// The simulator's event loop: one ppoll() over standard input, the terminal and its timers.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <random>
#include <string>

#include "sim/faults.h"
#include "sim/module.h"
#include "sim/options.h"
#include "sim/pty.h"

class CSimulator {
public:
    explicit CSimulator(const CSimOptions& options);

    // Makes the first terminal and runs until quit or a signal; returns the exit status.
    int Run();

private:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    void Log(const std::string& line);
    bool Appear();
    void Hangup();
    void RunDue(TimePoint now);
    void ReadLine(TimePoint now);
    void ReadControl(TimePoint now);
    void HandleCommand(const std::string& command, TimePoint now);
    void HandleControl(const std::string& line, TimePoint now);
    void SwitchFault(SimFault fault, bool on, int arg, TimePoint now);
    void QueueLine(const std::string& bytes, bool isReply, TimePoint now);
    void FlushLine(TimePoint now);
    bool CommandPending() const;
    int Temperature(TimePoint now) const;
    std::optional<TimePoint> NextDue() const;

    CSimOptions m_options;
    CSimPty m_pty;
    CSimLineBuffer m_in;
    CSimFaults m_faults;
    int m_outputs[SIM_OUTPUTS] = {};
    bool m_wave = false;
    int m_temperature = 25;
    TimePoint m_start;
    std::mt19937 m_rng;
    std::multimap<TimePoint, std::string> m_chunks; // reply writes to come
    std::string m_lineOut;                          // bytes due, not yet written
    Clock::duration m_charTime{};                   // zero without line timing
    TimePoint m_nextByteAt;
    std::optional<TimePoint> m_trickleAt;
    std::size_t m_trickleIndex = 0;
    std::optional<TimePoint> m_floodAt;
    std::optional<TimePoint> m_unsolicitedAt;
    std::optional<TimePoint> m_reappearAt;
    std::string m_control; // standard input not yet ended by a newline
    bool m_controlOverflow = false;
    bool m_stdinOpen = true;
    bool m_quit = false;
};
