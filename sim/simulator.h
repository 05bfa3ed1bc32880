// The simulator's event loop: one ppoll() over standard input, the terminal and its timers, for
// one or several modules on the one terminal.
#pragma once

#include <chrono>
#include <csignal>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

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

    // One module on the line: its address and all it keeps of its own.
    struct CModule {
        int address = 1;
        CSimFaults faults;
        int outputs[SIM_OUTPUTS] = {};
        bool wave = false;
        int temperature = 25;
        std::optional<TimePoint> restartEndAt;
        bool missedCommand = false; // a restart cut the command on its way: it is not heard
    };

    // A reply write to come, and the module that makes it.
    struct CChunk {
        std::size_t module;
        std::string bytes;
    };

    // The faults `fault` is kept in: the line's, or every module's.
    std::vector<CSimFaults*> FaultSets(SimFault fault);
    void Log(const std::string& line);
    // A module's line: with several modules it starts with "@ADDRESS ".
    void Log(const CModule& module, const std::string& line);
    bool Appear();
    void Hangup();
    // The restart fault's power loss: outputs off, silent until its restartEndAt.
    void Restart(std::size_t index, TimePoint now);

    // Run's steps: signals taken only while waiting, the timed faults of the command line, and
    // one wait with what woke it handled; false when the wait itself failed.
    sigset_t TakeSignals();
    void StartTimedFaults(TimePoint now);
    // Chooses where control lines come from; false (after the error line) when the
    // --control FIFO cannot be used.
    bool OpenControl();
    bool WaitAndServe(const sigset_t& waitMask);

    // RunDue's steps, in its order: reappear, restarts, reply writes, trickle, flood,
    // unsolicited, flush.
    void RunDue(TimePoint now);
    void EndDueRestarts(TimePoint now);
    void QueueDueChunks(TimePoint now);
    void TrickleOn(TimePoint now);
    void FloodOn(TimePoint now);
    void SendUnsolicited(TimePoint now);

    void ReadLine(TimePoint now);
    void ReadControl(TimePoint now);
    // Bytes from the client: a collision, their echo, and the commands they complete.
    void TakeBytes(std::string_view bytes, TimePoint now);
    void HandleCommand(const std::string& command, TimePoint now);
    void AnswerCommand(std::size_t index, const std::string& command, TimePoint now);
    // Half duplex: a reply still on the wire when the client talks.
    bool ReplyOnWire() const;
    void Collide();

    // One control line, and the lines that need more than one step. `only` is the module an
    // "@ADDRESS" line names; without one a line is for every module (and the line's faults).
    void HandleControl(const std::string& line, TimePoint now);
    bool TakeAddressWord(std::string* line, std::optional<std::size_t>* only);
    std::vector<std::size_t> Targets(std::optional<std::size_t> only) const;
    void ControlTemp(const std::string& line, const std::string& value,
                     std::optional<std::size_t> only);
    void ControlAllFaultsOff(std::optional<std::size_t> only, TimePoint now);
    void ControlFault(const std::string& text, std::optional<std::size_t> only, TimePoint now);
    void ControlFaultOff(const std::string& name, std::optional<std::size_t> only, TimePoint now);
    void ControlReappear();
    void ControlHangupReappear(const std::string& line, const std::string& value, TimePoint now);
    void ControlSend(const std::string& line, const std::string& text, TimePoint now);
    // A fault of the line, or of module `only` or of every module; the fault's own scope wins.
    void SwitchFaultFor(SimFault fault, bool on, int arg, std::optional<std::size_t> only,
                        TimePoint now);
    void SwitchFault(std::size_t index, SimFault fault, bool on, int arg, TimePoint now);
    void SwitchLineFault(SimFault fault, bool on, int arg, TimePoint now);

    // Bytes for the line; a reply's "tx" line is logged once its bytes are written.
    void QueueLine(const std::string& bytes, bool isReply, TimePoint now);
    void FlushLine(TimePoint now);
    void DropLineOut();
    void LogWritten(std::size_t count);
    bool CommandPending() const;
    int Temperature(const CModule& module, TimePoint now) const;
    std::optional<TimePoint> NextDue() const;

    CSimOptions m_options;
    CSimPty m_pty;
    CSimLineBuffer m_in;
    bool m_garbled = false;         // a collision garbled the command on its way
    std::vector<CModule> m_modules; // in the order of their addresses
    CSimFaults m_lineFaults;        // only the faults of the line
    TimePoint m_start;
    std::mt19937 m_rng;
    std::multimap<TimePoint, CChunk> m_chunks; // reply writes to come
    std::string m_lineOut;                     // bytes due, not yet written
    std::size_t m_lineOutQueued = 0;           // bytes put into m_lineOut in all
    std::size_t m_lineOutWritten = 0;          // of these, written or dropped
    std::deque<CTxLog> m_txLogs;               // in the order of their bytes
    Clock::duration m_charTime{};              // zero without line timing
    TimePoint m_nextByteAt;
    std::optional<TimePoint> m_trickleAt;
    std::size_t m_trickleIndex = 0;
    std::size_t m_trickleModule = 0; // whose trickle fault it is
    std::optional<TimePoint> m_floodAt;
    std::optional<TimePoint> m_unsolicitedAt;
    std::optional<TimePoint> m_reappearAt;
    std::string m_control; // standard input not yet ended by a newline
    bool m_controlOverflow = false;
    // Where control lines come from: standard input, the --control FIFO, or -1 for nowhere.
    int m_controlFd = -1;
    bool m_controlMade = false; // the FIFO was made here, and is removed on exit
    bool m_quit = false;
};
