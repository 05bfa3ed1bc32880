#include "sim/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

constexpr int MAX_BAUD = 4000000;
constexpr int MAX_ADDRESS = 255;
constexpr std::size_t HELP_INDENT = 23;
constexpr std::size_t HELP_WIDTH = 96;

bool ParseDouble(const std::string& text, double* value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, *value);
    return !text.empty() && ec == std::errc() && ptr == end && std::isfinite(*value);
}

// "wave" or "wave:MIN:MAX:PERIOD_S".
bool ParseProfile(const std::string& text, CSimOptions* options) {
    if (text == "wave")
        return true;
    if (text.rfind("wave:", 0) != 0)
        return false;
    std::vector<std::string> parts;
    std::size_t start = 5;
    for (std::size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1)
        parts.push_back(text.substr(start, colon - start));
    parts.push_back(text.substr(start));
    return parts.size() == 3 && ParseDouble(parts[0], &options->waveMin) &&
           ParseDouble(parts[1], &options->waveMax) &&
           ParseDouble(parts[2], &options->wavePeriodS) && options->waveMin <= options->waveMax &&
           options->wavePeriodS > 0 && std::fabs(options->waveMin) < 1e6 &&
           std::fabs(options->waveMax) < 1e6;
}

} // namespace

bool SimParseInt(const std::string& text, int* value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, *value);
    return !text.empty() && ec == std::errc() && ptr == end;
}

bool SimParseOptions(int argc, char** argv, CSimOptions* options, std::string* error) {
    bool tempGiven = false;
    bool profileGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        std::string value;
        bool hasValue = false;
        if (const std::size_t eq = option.find('=');
            option.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = option.substr(eq + 1);
            option.resize(eq);
            hasValue = true;
        }
        auto takeValue = [&]() {
            if (hasValue)
                return true;
            if (i + 1 >= argc) {
                *error = "option " + option + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        if (option == "--help" || option == "-h") {
            options->help = true;
        } else if (option == "--line-timing" && !hasValue) {
            options->lineTiming = true;
        } else if (option == "--link") {
            if (!takeValue())
                return false;
            if (value.empty()) {
                *error = "--link needs a path";
                return false;
            }
            options->link = value;
        } else if (option == "--address") {
            if (!takeValue())
                return false;
            if (!SimParseInt(value, &options->address) || options->address < 0 ||
                options->address > MAX_ADDRESS) {
                *error = "--address must be a whole number from 0 to 255, not '" + value + "'";
                return false;
            }
        } else if (option == "--temp") {
            if (!takeValue())
                return false;
            if (!SimParseInt(value, &options->temperature)) {
                *error = "--temp must be a whole number, not '" + value + "'";
                return false;
            }
            tempGiven = true;
        } else if (option == "--profile") {
            if (!takeValue())
                return false;
            if (!ParseProfile(value, options)) {
                *error = "--profile must be wave or wave:MIN:MAX:PERIOD_S (MIN <= MAX, PERIOD_S > "
                         "0), not '" +
                         value + "'";
                return false;
            }
            options->wave = true;
            profileGiven = true;
        } else if (option == "--baud") {
            if (!takeValue())
                return false;
            if (!SimParseInt(value, &options->baud) || options->baud < 1 ||
                options->baud > MAX_BAUD) {
                *error = "--baud must be a whole number from 1 to 4000000, not '" + value + "'";
                return false;
            }
        } else if (option == "--fault") {
            if (!takeValue())
                return false;
            SimFault fault{};
            int arg = 0;
            if (!SimParseFault(value, &fault, &arg, error))
                return false;
            options->faults.emplace_back(fault, arg);
        } else if (option == "--preload") {
            if (!takeValue())
                return false;
            const std::optional<std::string> bytes = SimUnescape(value);
            if (!bytes) {
                *error = "--preload: malformed escape in '" + value + "' (use \\xHH or \\\\)";
                return false;
            }
            options->preload = *bytes;
        } else if (option == "--seed") {
            int seed = 0;
            if (!takeValue())
                return false;
            if (!SimParseInt(value, &seed) || seed < 0) {
                *error = "--seed must be a whole number 0 or more, not '" + value + "'";
                return false;
            }
            options->seed = static_cast<unsigned>(seed);
            options->seedGiven = true;
        } else {
            *error = "unknown option '" + std::string(argv[i]) + "'";
            return false;
        }
    }
    if (options->help)
        return true;
    if (options->link.empty()) {
        *error = "--link PATH is required";
        return false;
    }
    if (tempGiven && profileGiven) {
        *error = "use either --temp or --profile, not both";
        return false;
    }
    if (options->lineTiming && options->baud == 0) {
        *error = "--line-timing needs --baud B";
        return false;
    }
    return true;
}

std::string SimHelpText() {
    std::string text = R"(usage: norvak-sim --link PATH [options]

A simulated Norvak I/O module on a pseudo-terminal. It makes the terminal, points the symbolic
link PATH at it (/dev/pts/N) and answers the module's commands there until it is told to quit
(SIGTERM, SIGINT or the control line "quit"), then removes the link. The end of standard input
does not stop it.

Options:
  --link PATH          symbolic link to create (a stale link is replaced; any other file there
                       is an error)
  --address N          module address, 0..255 (default 1)
  --temp N             fixed temperature in degrees (default 25)
  --profile wave[:MIN:MAX:PERIOD_S]
                       temperature follows a slow wave from MIN up to MAX and back, once every
                       PERIOD_S seconds, starting at MIN (default wave:30:50:60)
  --baud B             line speed in baud (only used with --line-timing)
  --line-timing        space the characters it sends as a line at B baud would (10 bits each)
  --fault NAME[=ARG]   switch a fault on from the start (repeatable; see Faults)
  --preload TEXT       bytes left waiting in each new terminal before a client opens it (TEXT
                       as is, no CR added; \xHH and \\ escapes)
  --seed N             seed of the random bytes of garbage and flood (default: from the clock)
  --help               this text

Commands (each ends with CR; LF is ignored; past 64 characters the rest up to CR is dropped):
  #AA0000              all outputs off, reply ">"
  #AA1cDD              output c (0..2) to DD (00 or 01), reply ">"
  ~AA7N                read channel N-5 (N 5..7), reply "!" + value in upper-case hex
                       ("!19" for 25, "!-5" for -5); channel 0 is the temperature, 1 and 2 read 0
  AA is the address as "%02d". Anything else that starts with # ~ $ % or @ and the address:
  reply "?AA". A command for another address, or anything else: no reply.

Log (standard output, one line per event, flushed each line):
  ready <link> <ptsname>   the link exists (again after each reappear)
  rx <command>             a complete command, without CR
  tx <bytes>               each write of a reply (also of "send", unsolicited and preload bytes),
                           a final CR left out; trickle and flood bytes are not logged
  out <channel> <state>    an output changed (a clear logs each output that was on)
  temp <value>             the temperature was set by a control line
  fault <name> on|off      a fault switched; "fault off" ends with "fault all off"
  hangup                   the terminal was closed and the link removed
  error <text>             a problem (bad control line, cannot create the link, ...)
  In rx and tx, bytes outside 0x20..0x7E and the backslash are written as \xHH (upper case).

Control lines (standard input, one per line):
  temp N                   set a fixed temperature (ends a profile)
  fault NAME [ARG]         switch fault NAME on (also NAME=ARG); again to change its argument
  fault NAME off           switch fault NAME off
  fault off                switch every fault off
  hangup                   close the terminal (both sides) and remove the link
  reappear                 make a new terminal behind the same link
  hangup-reappear MS       hang up, then reappear after MS milliseconds
  send TEXT                write TEXT + CR now (\xHH and \\ escapes)
  quit                     remove the link and exit 0

Faults (several may be on at once):
)";
    for (int i = 0; i < SIM_FAULT_COUNT; ++i) {
        const CSimFaultInfo& info = SimFaultInfo(static_cast<SimFault>(i));
        std::string name = info.name;
        if (info.arg == SimFaultArg::Optional)
            name += std::string("[=") + info.argName + "]";
        else if (info.arg == SimFaultArg::Required)
            name += std::string("=") + info.argName;
        name.resize(std::max<std::size_t>(name.size() + 1, HELP_INDENT - 2), ' ');
        // Wrapped at HELP_WIDTH, continued under the text.
        std::string row = "  " + name;
        std::string word;
        for (const char* c = info.help;; ++c) {
            if (*c != ' ' && *c != '\0') {
                word.push_back(*c);
                continue;
            }
            if (row.size() + word.size() > HELP_WIDTH) {
                text += row.substr(0, row.size() - 1) + "\n";
                row = std::string(HELP_INDENT, ' ');
            }
            row += word + " ";
            word.clear();
            if (*c == '\0')
                break;
        }
        text += row.substr(0, row.size() - 1) + "\n";
    }
    text +=
        R"(  Under silence, error and hangup a set or clear command does not change the outputs; under
  the other faults it does and only the reply suffers. Silence wins over the other reply faults,
  then hangup, then trickle. counter counts every command received (any address).

Exit status: 0 after quit or a signal, 1 when the terminal or link cannot be made, 2 for a bad
command line.
)";
    return text;
}
