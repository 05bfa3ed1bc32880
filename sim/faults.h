// The simulator's faults: their names and arguments, and how they turn a reply into what is
// written to the line. Plain functions, no I/O.
#pragma once

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "sim/module.h"

enum class SimFault {
    Silence,
    Garbage,
    NoBang,
    Error,
    Overlong,
    Split,
    Late,
    Trickle,
    Partial,
    Double,
    NulFf,
    Bit7,
    Space,
    Colon,
    Flood,
    Counter,
    Unsolicited,
    Hangup,
    Restart,
    Echo,
};
constexpr int SIM_FAULT_COUNT = static_cast<int>(SimFault::Echo) + 1;

enum class SimFaultArg { None, Optional, Required };

struct CSimFaultInfo {
    const char* name;
    SimFaultArg arg;
    const char* argName; // as --help writes it: N, MS or BPS
    int defaultArg;
    int minArg;
    int maxArg;
    const char* help;
};

// The name, argument rule and help text of `fault`.
const CSimFaultInfo& SimFaultInfo(SimFault fault);

// True for a fault of the line (flood, unsolicited, echo), which no address names; every other
// fault belongs to each module on its own.
bool SimFaultOfLine(SimFault fault);

// Which faults are on, with their arguments.
struct CSimFaults {
    bool on[SIM_FAULT_COUNT] = {};
    int arg[SIM_FAULT_COUNT] = {};
    unsigned counter = 0; // commands received since `counter` went on
};

// True when `fault` is on in `faults`.
inline bool SimFaultOn(const CSimFaults& faults, SimFault fault) {
    return faults.on[static_cast<int>(fault)];
}

// The fault called `name`, if there is one.
std::optional<SimFault> SimFaultByName(std::string_view name);

// Parses "NAME", "NAME=ARG" or "NAME ARG"; on failure false and a message in *error.
bool SimParseFault(std::string_view text, SimFault* fault, int* arg, std::string* error);

// One write of the line, `delayMs` after the command arrived.
struct CSimChunk {
    int delayMs = 0;
    std::string bytes;
};

// What the line does in answer to one command.
struct CSimReplyPlan {
    std::vector<CSimChunk> chunks; // in order of their delay
    bool trickle = false;          // start trickling bytes instead of replying
    bool hangup = false;           // hang up instead of replying
};

// The module's reply text to `command` as the faults change it (nothing when it does not answer).
std::optional<std::string> SimFaultyAnswer(const CSimFaults& faults, const CSimCommand& command,
                                           int address, int temperature);

// The writes that carry `reply` (without CR) under the faults that are on.
CSimReplyPlan SimPlanReply(const CSimFaults& faults, const std::string& reply, std::mt19937& rng);

// Random junk for the line: never '!' or CR, so it can never pass for a read reply.
std::string SimJunk(std::mt19937& rng, std::size_t length);

// One second's worth of flood junk of `length` bytes: junk with a CR now and then.
std::string SimFloodBytes(std::mt19937& rng, std::size_t length);
