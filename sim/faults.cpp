#include "sim/faults.h"

#include <algorithm>
#include <charconv>

namespace {

constexpr int MAX_MS = 600000;
constexpr int OVERLONG_MAX = 4096;
constexpr int FLOOD_MAX_BPS = 1000000;
constexpr std::size_t GARBAGE_MAX = 16;
// One byte in 24 on average: 1000 bytes of flood hold about 42 carriage returns.
constexpr unsigned FLOOD_CR_ONE_IN = 24;

// Indexed by SimFault.
constexpr CSimFaultInfo FAULTS[SIM_FAULT_COUNT] = {
    {"silence", SimFaultArg::None, "", 0, 0, 0, "answer nothing"},
    {"garbage", SimFaultArg::None, "", 0, 0, 0,
     "answer random printable and non-printable bytes (never '!' or CR) + CR"},
    {"no-bang", SimFaultArg::None, "", 0, 0, 0,
     "answer read commands with the value but without '!' (e.g. \"19\")"},
    {"error", SimFaultArg::None, "", 0, 0, 0, "answer every command at its address with \"?AA\""},
    {"overlong", SimFaultArg::Optional, "N", 40, 1, OVERLONG_MAX,
     "answer with N (default 40) characters + CR: the reply padded with hex digits"},
    {"split", SimFaultArg::Optional, "MS", 5, 0, MAX_MS,
     "write the reply in two parts, MS (default 5) ms apart"},
    {"late", SimFaultArg::Required, "MS", 0, 0, MAX_MS,
     "answer MS ms after the command (each command keeps its own delay)"},
    {"trickle", SimFaultArg::Optional, "MS", 20, 1, MAX_MS,
     "instead of a reply send digits without CR, one every MS (default 20) ms, until the next "
     "command"},
    {"partial", SimFaultArg::None, "", 0, 0, 0,
     "send the first half of the reply (rounded up), no CR, then nothing"},
    {"double", SimFaultArg::None, "", 0, 0, 0, "write the reply twice (each + CR) in one write"},
    {"nulff", SimFaultArg::None, "", 0, 0, 0,
     "the reply carries NUL and 0xFF after its second byte (\"!1\\x00\\xFF9\") + CR"},
    {"bit7", SimFaultArg::Optional, "N", 1, 1, OVERLONG_MAX,
     "set bit 7 of the reply's Nth byte from its end (default 1: the last; the first when the "
     "reply is shorter), as line noise or a 7E1 module does: \"!2\\xC6\" for \"!2F\""},
    {"space", SimFaultArg::None, "", 0, 0, 0,
     "put a space after the reply's second byte (\"!1 9\")"},
    {"colon", SimFaultArg::None, "", 0, 0, 0, "append a colon to the reply (\"!19:\")"},
    {"flood", SimFaultArg::Optional, "BPS", 1000, 1, FLOOD_MAX_BPS,
     "send about BPS (default 1000) bytes a second of junk (never '!'), CR now and then; "
     "replies still go out among it"},
    {"counter", SimFaultArg::None, "", 0, 0, 0,
     "read replies give the number of commands received since the fault went on (1, 2, 3 ... "
     "in hex)"},
    {"unsolicited", SimFaultArg::Optional, "MS", 700, 1, MAX_MS,
     "every MS (default 700) ms send \"!7F\" CR while no command is pending"},
    {"hangup", SimFaultArg::Optional, "MS", 1000, 0, MAX_MS,
     "hang up on the next command at its address instead of answering, reappear after MS "
     "(default 1000; 0: only on \"reappear\") ms"},
    {"restart", SimFaultArg::Optional, "MS", 3000, 0, MAX_MS,
     "lose power and start again: every output off at once, then answer nothing for MS "
     "(default 3000) ms while the terminal stays up; the fault then ends by itself"},
    {"echo", SimFaultArg::None, "", 0, 0, 0,
     "the line sends every byte it receives (the CR too) back before the reply, as a 2-wire "
     "RS-485 adapter without echo suppression does"},
};

bool ParseInt(std::string_view text, int* value) {
    const char* end = text.data() + text.size();
    // from_chars takes no leading blank or plus sign and reports a number too large for int. The
    // check of ptr refuses trailing text, as in "5x", although *value has been set to 5 by then.
    auto [ptr, ec] = std::from_chars(text.data(), end, *value);
    return !text.empty() && ec == std::errc() && ptr == end;
}

} // namespace

// The value is used as an index without a range check, so it must be one of the table's faults.
const CSimFaultInfo& SimFaultInfo(SimFault fault) {
    return FAULTS[static_cast<int>(fault)];
}

bool SimFaultOfLine(SimFault fault) {
    return fault == SimFault::Flood || fault == SimFault::Unsolicited || fault == SimFault::Echo;
}

std::optional<SimFault> SimFaultByName(std::string_view name) {
    for (int i = 0; i < SIM_FAULT_COUNT; ++i) {
        if (name == FAULTS[i].name)
            return static_cast<SimFault>(i);
    }
    return std::nullopt;
}

bool SimParseFault(std::string_view text, SimFault* fault, int* arg, std::string* error) {
    std::size_t cut = text.find_first_of("= ");
    const std::string_view name = text.substr(0, cut);
    std::string_view argText;
    if (cut != std::string_view::npos) {
        argText = text.substr(cut + 1);
        while (!argText.empty() && argText.front() == ' ')
            argText.remove_prefix(1);
    }
    for (int i = 0; i < SIM_FAULT_COUNT; ++i) {
        const CSimFaultInfo& info = FAULTS[i];
        if (name != info.name)
            continue;
        *fault = static_cast<SimFault>(i);
        *arg = info.defaultArg;
        if (cut == std::string_view::npos || argText.empty()) {
            if (info.arg == SimFaultArg::Required) {
                *error = "fault " + std::string(name) + " needs an argument (" + info.name + "=MS)";
                return false;
            }
            return true;
        }
        if (info.arg == SimFaultArg::None) {
            *error = "fault " + std::string(name) + " takes no argument";
            return false;
        }
        if (!ParseInt(argText, arg) || *arg < info.minArg || *arg > info.maxArg) {
            *error = "fault " + std::string(name) + ": argument must be a whole number from " +
                     std::to_string(info.minArg) + " to " + std::to_string(info.maxArg);
            return false;
        }
        return true;
    }
    *error = "unknown fault '" + std::string(name) + "'";
    return false;
}

std::optional<std::string> SimFaultyAnswer(const CSimFaults& faults, const CSimCommand& command,
                                           int address, int temperature) {
    if (command.kind == SimCommandKind::NotForUs)
        return std::nullopt;
    // Tested before the normal answer is made, so this fault wins over the counter and the missing
    // '!', and it covers commands other than reads too.
    if (SimFaultOn(faults, SimFault::Error))
        return "?" + SimFormatAddress(address);
    std::optional<std::string> reply = SimAnswer(command, address, temperature);
    if (command.kind == SimCommandKind::Read) {
        if (SimFaultOn(faults, SimFault::Counter))
            reply = "!" + SimFormatValue(static_cast<int>(faults.counter));
        // Comes after the counter, so both faults together give the count without its '!'. An
        // ordinary "!19" becomes "19".
        if (SimFaultOn(faults, SimFault::NoBang))
            reply = reply->substr(1);
    }
    return reply;
}

CSimReplyPlan SimPlanReply(const CSimFaults& faults, const std::string& reply, std::mt19937& rng) {
    CSimReplyPlan plan;
    if (SimFaultOn(faults, SimFault::Silence) || SimFaultOn(faults, SimFault::Restart))
        return plan;
    if (SimFaultOn(faults, SimFault::Hangup)) {
        plan.hangup = true;
        return plan;
    }
    if (SimFaultOn(faults, SimFault::Trickle)) {
        plan.trickle = true;
        return plan;
    }
    std::string text = reply;
    if (SimFaultOn(faults, SimFault::Garbage))
        text = SimJunk(rng, std::uniform_int_distribution<std::size_t>(1, GARBAGE_MAX)(rng));
    if (SimFaultOn(faults, SimFault::Overlong)) {
        static constexpr char HEX[] = "0123456789ABCDEF";
        const auto length =
            static_cast<std::size_t>(faults.arg[static_cast<int>(SimFault::Overlong)]);
        for (std::size_t i = 0; text.size() < length; ++i)
            text.push_back(HEX[i % 16]);
        text.resize(length);
    }
    if (SimFaultOn(faults, SimFault::NulFf))
        text.insert(std::min<std::size_t>(2, text.size()), std::string("\0\xFF", 2));
    if (SimFaultOn(faults, SimFault::Space))
        text.insert(std::min<std::size_t>(2, text.size()), " ");
    if (SimFaultOn(faults, SimFault::Colon))
        text.push_back(':');
    if (SimFaultOn(faults, SimFault::Bit7) && !text.empty()) {
        const auto fromEnd = static_cast<std::size_t>(faults.arg[static_cast<int>(SimFault::Bit7)]);
        char& byte = text[text.size() - std::clamp<std::size_t>(fromEnd, 1, text.size())];
        byte = static_cast<char>(static_cast<unsigned char>(byte) | 0x80U);
    }

    std::string line;
    if (SimFaultOn(faults, SimFault::Partial))
        line = text.substr(0, (text.size() + 1) / 2);
    else
        line = text + SIM_CR;
    if (SimFaultOn(faults, SimFault::Double))
        line += line;

    const int delay =
        SimFaultOn(faults, SimFault::Late) ? faults.arg[static_cast<int>(SimFault::Late)] : 0;
    if (SimFaultOn(faults, SimFault::Split) && line.size() >= 2) {
        const std::size_t half = line.size() / 2;
        plan.chunks.push_back({delay, line.substr(0, half)});
        plan.chunks.push_back(
            {delay + faults.arg[static_cast<int>(SimFault::Split)], line.substr(half)});
    } else if (!line.empty()) {
        plan.chunks.push_back({delay, line});
    }
    return plan;
}

std::string SimJunk(std::mt19937& rng, std::size_t length) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::string junk;
    while (junk.size() < length) {
        const int b = byte(rng);
        // Refused bytes are drawn again, so the result has exactly the length asked for. Without
        // '!' it cannot pass for a good reply, and without CR it stays one line. NUL may occur.
        if (b != '!' && b != SIM_CR)
            junk.push_back(static_cast<char>(b));
    }
    return junk;
}

std::string SimFloodBytes(std::mt19937& rng, std::size_t length) {
    std::string bytes = SimJunk(rng, length);
    std::uniform_int_distribution<unsigned> pick(0, FLOOD_CR_ONE_IN - 1);
    for (char& c : bytes) {
        // The CR replaces a byte instead of being added, which keeps the length and so the flood's
        // rate.
        if (pick(rng) == 0)
            c = SIM_CR;
    }
    return bytes;
}
