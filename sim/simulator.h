// The simulator's event loop: one ppoll() over standard input, the terminal and its timers.
#pragma once

#include <chrono>
#include <csignal>
#include <deque>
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

    // A log line waiting for the bytes it reports to be written.
    struct CTxLog {
        std::size_t end; // m_lineOutQueued just after its bytes
        std::string line;
    };

    void Log(const std::string& line);
    bool Appear();
    void Hangup();
    // The restart fault's power loss: outputs off, silent until m_restartEndAt.
    void Restart(TimePoint now);

    // Run's steps: signals taken only while waiting, the timed faults of the command line, and
    // one wait with what woke it handled; false when the wait itself failed.
    sigset_t TakeSignals();
    void StartTimedFaults(TimePoint now);
    // Chooses where control lines come from; false (after the error line) when the
    // --control FIFO cannot be used.
    bool OpenControl();
    bool WaitAndServe(const sigset_t& waitMask);

    // RunDue's steps, in its order: reappear, reply writes, trickle, flood, unsolicited, flush.
    void RunDue(TimePoint now);
    void QueueDueChunks(TimePoint now);
    void TrickleOn(TimePoint now);
    void FloodOn(TimePoint now);
    void SendUnsolicited(TimePoint now);

    void ReadLine(TimePoint now);
    void ReadControl(TimePoint now);
    void HandleCommand(const std::string& command, TimePoint now);

    // One control line, and the lines that need more than one step.
    void HandleControl(const std::string& line, TimePoint now);
    void ControlTemp(const std::string& line, const std::string& value);
    void ControlAllFaultsOff(TimePoint now);
    void ControlFault(const std::string& text, TimePoint now);
    void ControlReappear();
    void ControlHangupReappear(const std::string& line, const std::string& value, TimePoint now);
    void ControlSend(const std::string& line, const std::string& text, TimePoint now);
    void SwitchFault(SimFault fault, bool on, int arg, TimePoint now);

    // Bytes for the line; a reply's "tx" line is logged once its bytes are written.
    void QueueLine(const std::string& bytes, bool isReply, TimePoint now);
    void FlushLine(TimePoint now);
    void DropLineOut();
    void LogWritten(std::size_t count);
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
    std::size_t m_lineOutQueued = 0;                // bytes put into m_lineOut in all
    std::size_t m_lineOutWritten = 0;               // of these, written or dropped
    std::deque<CTxLog> m_txLogs;                    // in the order of their bytes
    Clock::duration m_charTime{};                   // zero without line timing
    TimePoint m_nextByteAt;
    std::optional<TimePoint> m_trickleAt;
    std::size_t m_trickleIndex = 0;
    std::optional<TimePoint> m_floodAt;
    std::optional<TimePoint> m_unsolicitedAt;
    std::optional<TimePoint> m_reappearAt;
    std::optional<TimePoint> m_restartEndAt;
    std::string m_control; // standard input not yet ended by a newline
    bool m_controlOverflow = false;
    // Where control lines come from: standard input, the --control FIFO, or -1 for nowhere.
    int m_controlFd = -1;
    bool m_controlMade = false; // the FIFO was made here, and is removed on exit
    bool m_quit = false;
};
