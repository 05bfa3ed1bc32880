#include "sim/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <getopt.h>
#include <iterator>
#include <string_view>

namespace {

constexpr int MAX_BAUD = 4000000;
// Three digits at most, the widest address IsValidForOther in module.cpp looks for.
constexpr int MAX_ADDRESS = 255;
// Column where the descriptions in HELP_OPTIONS start; HelpFaultRows pads to it so that the fault
// list lines up with them.
constexpr std::size_t HELP_INDENT = 23;
constexpr std::size_t HELP_WIDTH = 96;

// The whole text must be one number: from_chars skips no leading space, and ptr == end turns away
// trailing characters. It does accept "inf" and "nan", which isfinite then rejects.
bool ParseDouble(const std::string& text, double* value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, *value);
    return !text.empty() && ec == std::errc() && ptr == end && std::isfinite(*value);
}

// "wave" or "wave:MIN:MAX:PERIOD_S".
bool ParseProfile(const std::string& text, CSimOptions* options) {
    // Without numbers the wave fields keep the values they already have.
    if (text == "wave")
        return true;
    if (text.rfind("wave:", 0) != 0)
        return false;
    std::vector<std::string> parts;
    // 5 is the length of "wave:". For "wave:30:50:60" the loop adds "30" and "50", and the push
    // after it adds "60", which no colon follows.
    std::size_t start = 5;
    for (std::size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1)
        parts.push_back(text.substr(start, colon - start));
    parts.push_back(text.substr(start));
    // The count is tested before parts is indexed, and all three numbers are parsed before they
    // are compared. An empty part, as in "wave:30::60", fails in ParseDouble.
    return parts.size() == 3 && ParseDouble(parts[0], &options->waveMin) &&
           ParseDouble(parts[1], &options->waveMax) &&
           ParseDouble(parts[2], &options->wavePeriodS) && options->waveMin <= options->waveMax &&
           options->wavePeriodS > 0 && std::fabs(options->waveMin) < 1e6 &&
           std::fabs(options->waveMax) < 1e6;
}

// One item of an address list, "N" or "N-M" with 1 <= N <= M <= MAX_ADDRESS, as [*first, *last].
bool ParseAddressItem(const std::string& item, int* first, int* last) {
    const std::size_t dash = item.find('-');
    const std::string low = item.substr(0, dash);
    const std::string high = dash == std::string::npos ? low : item.substr(dash + 1);
    // Digits only: no sign, so "5--8" and "-3" are refused.
    for (const std::string& part : {low, high}) {
        if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos)
            return false;
    }
    return SimParseInt(low, first) && SimParseInt(high, last) && *first >= 1 && *first <= *last &&
           *last <= MAX_ADDRESS;
}

// The command line as read so far: the options, and which of them were given.
struct CParsed {
    // Not owned: it is the caller's object, and the Take functions write straight into it.
    CSimOptions* options;
    // A given temperature equal to the default looks the same as none given, so the conflict with
    // --profile needs its own flag.
    bool tempGiven = false;
    bool profileGiven = false;
};

bool TakeHelp(const std::string&, CParsed& parsed, std::string*) {
    parsed.options->help = true;
    return true;
}

bool TakeVersion(const std::string&, CParsed& parsed, std::string*) {
    parsed.options->version = true;
    return true;
}

bool TakeControl(const std::string& value, CParsed& parsed, std::string* error) {
    if (value.empty()) {
        *error = "--control needs a path";
        return false;
    }
    parsed.options->control = value;
    return true;
}

bool TakeLineTiming(const std::string&, CParsed& parsed, std::string*) {
    parsed.options->lineTiming = true;
    return true;
}

bool TakeLink(const std::string& value, CParsed& parsed, std::string* error) {
    // CheckCombination takes an empty link to mean that --link was left out, so "--link=" is
    // refused here with its own message.
    if (value.empty()) {
        *error = "--link needs a path";
        return false;
    }
    parsed.options->link = value;
    return true;
}

// A whole number from `min` to `max` into *target, or the message that names `option`.
bool TakeWholeNumber(const std::string& value, const char* option, int min, int max, int* target,
                     std::string* error) {
    // SimParseInt writes to *target before the range test, so a refused number may stay there; the
    // false result ends the parse.
    if (!SimParseInt(value, target) || *target < min || *target > max) {
        *error = std::string(option) + " must be a whole number from " + std::to_string(min) +
                 " to " + std::to_string(max) + ", not '" + value + "'";
        return false;
    }
    return true;
}

bool TakeAddress(const std::string& value, CParsed& parsed, std::string* error) {
    return SimParseAddresses(value, &parsed.options->addresses, error);
}

bool TakeTemp(const std::string& value, CParsed& parsed, std::string* error) {
    if (!SimParseInt(value, &parsed.options->temperature)) {
        *error = "--temp must be a whole number, not '" + value + "'";
        return false;
    }
    parsed.tempGiven = true;
    return true;
}

bool TakeProfile(const std::string& value, CParsed& parsed, std::string* error) {
    if (!ParseProfile(value, parsed.options)) {
        *error = "--profile must be wave or wave:MIN:MAX:PERIOD_S (MIN <= MAX, PERIOD_S > 0), "
                 "not '" +
                 value + "'";
        return false;
    }
    parsed.options->wave = true;
    parsed.profileGiven = true;
    return true;
}

bool TakeBaud(const std::string& value, CParsed& parsed, std::string* error) {
    // The minimum of 1 keeps 0 free to mean that no --baud was given, as CheckCombination reads
    // it.
    return TakeWholeNumber(value, "--baud", 1, MAX_BAUD, &parsed.options->baud, error);
}

bool TakeFault(const std::string& value, CParsed& parsed, std::string* error) {
    SimFault fault{};
    int arg = 0;
    if (!SimParseFault(value, &fault, &arg, error))
        return false;
    // Each use appends, in command-line order, so a fault named twice has two entries here.
    parsed.options->faults.emplace_back(fault, arg);
    return true;
}

bool TakePreload(const std::string& value, CParsed& parsed, std::string* error) {
    const std::optional<std::string> bytes = SimUnescape(value);
    if (!bytes) {
        *error = "--preload: malformed escape in '" + value + "' (use \\xHH or \\\\)";
        return false;
    }
    parsed.options->preload = *bytes;
    return true;
}

bool TakeSeed(const std::string& value, CParsed& parsed, std::string* error) {
    int seed = 0;
    // The number is read as an int, so that type sets the largest seed; refusing negatives keeps
    // the cast below from wrapping.
    if (!SimParseInt(value, &seed) || seed < 0) {
        *error = "--seed must be a whole number 0 or more, not '" + value + "'";
        return false;
    }
    parsed.options->seed = static_cast<unsigned>(seed);
    // 0 is a valid seed, so the value alone cannot show whether one was given.
    parsed.options->seedGiven = true;
    return true;
}

// One option: its name, whether it takes a value, and what it does with the value.
struct COptionSpec {
    const char* name;
    int hasArg; // getopt_long's no_argument or required_argument
    bool (*take)(const std::string& value, CParsed& parsed, std::string* error);
};

// --help comes first: -h is its short form.
const COptionSpec OPTIONS[] = {
    {"help", no_argument, TakeHelp},
    {"line-timing", no_argument, TakeLineTiming},
    {"link", required_argument, TakeLink},
    {"address", required_argument, TakeAddress},
    {"temp", required_argument, TakeTemp},
    {"profile", required_argument, TakeProfile},
    {"baud", required_argument, TakeBaud},
    {"fault", required_argument, TakeFault},
    {"preload", required_argument, TakePreload},
    {"seed", required_argument, TakeSeed},
    {"control", required_argument, TakeControl},
    {"version", no_argument, TakeVersion},
};
constexpr int OPTION_COUNT = static_cast<int>(std::size(OPTIONS));
// getopt_long's code for OPTIONS[i] is FIRST_CODE + i, above every short option character.
constexpr int FIRST_CODE = 256;

// getopt_long's table of OPTIONS, ended by a zero entry.
std::vector<option> LongOptions() {
    std::vector<option> table;
    // A null flag makes getopt_long return the code itself. --address is OPTIONS[3] and gets 256 +
    // 3 = 259; SimParseOptions takes 256 off again to find its entry.
    for (int i = 0; i < OPTION_COUNT; ++i)
        table.push_back({OPTIONS[i].name, OPTIONS[i].hasArg, nullptr, FIRST_CODE + i});
    table.push_back({nullptr, 0, nullptr, 0});
    return table;
}

// The argument getopt_long refused just now, as the user wrote it.
std::string RefusedArgument(int argc, char** argv) {
    // optopt holds the character of a refused short option, 0 for an unknown long one, and the
    // table code when a long option lacks its value or has one it does not take. The long cases
    // fall through to the word just before optind, which getopt_long has already stepped past.
    if (optopt > 0 && optopt < FIRST_CODE)
        return std::string("-") + static_cast<char>(optopt);
    return optind - 1 < argc ? argv[optind - 1] : "";
}

// The options that only make sense together.
bool CheckCombination(const CParsed& parsed, std::string* error) {
    const CSimOptions& options = *parsed.options;
    if (options.link.empty()) {
        *error = "--link PATH is required";
        return false;
    }
    if (parsed.tempGiven && parsed.profileGiven) {
        *error = "use either --temp or --profile, not both";
        return false;
    }
    if (options.lineTiming && options.baud == 0) {
        *error = "--line-timing needs --baud B";
        return false;
    }
    return true;
}

// The sections of --help, in their order; the fault list between them is made from the faults
// themselves.
constexpr std::string_view HELP_USAGE = R"(usage: norvak-sim --link PATH [options]

A simulated Norvak I/O module, or several on one RS-485 line (--address), on a pseudo-terminal.
It makes the terminal, points the symbolic link PATH at it (/dev/pts/N) and answers the
modules' commands there until it is told to quit (SIGTERM, SIGINT or the control line "quit"),
then removes the link. The end of standard input does not stop it, and a terminal it does not
own in the foreground (`norvak-sim ... &`) is not read: use --control FIFO to send control
lines to a simulator in the background.
)";
constexpr std::string_view HELP_OPTIONS = R"(Options:
  --link PATH          symbolic link to create (a stale link is replaced; any other file there
                       is an error)
  --address LIST       module addresses from 1 to 255: N, N-M or a list such as 1,3,5-8, none
                       twice (default 1); one module each on the one terminal, each answering
                       only its own commands
  --temp N             fixed temperature in degrees of every module (default 25)
  --profile wave[:MIN:MAX:PERIOD_S]
                       temperature follows a slow wave from MIN up to MAX and back, once every
                       PERIOD_S seconds, starting at MIN (default wave:30:50:60)
  --baud B             line speed in baud (only used with --line-timing)
  --line-timing        space the characters it sends as a line at B baud would (10 bits each),
                       half duplex: a client that sends while a reply is still on its way
                       collides with it (see "collision" under Log)
  --fault NAME[=ARG]   switch a fault on from the start, for every module (repeatable; see
                       Faults)
  --preload TEXT       bytes left waiting in each new terminal before a client opens it (TEXT
                       as is, no CR added; \xHH and \\ escapes)
  --seed N             seed of the random bytes of garbage and flood (default: from the clock)
  --control FIFO       read the control lines from the named pipe FIFO (made with mkfifo, or
                       made here when missing) instead of standard input
  --help               this text
  --version            the name and version
)";
constexpr std::string_view HELP_COMMANDS =
    R"(Commands (each ends with CR; LF is ignored; past 64 characters the rest up to CR is dropped):
  #AA0000              all outputs off, reply ">"
  #AA1cDD              output c (0..2) to DD (00 or 01), reply ">"
  ~AA7N                read channel N-5 (N 5..7), reply "!" + value in upper-case hex
                       ("!19" for 25, "!-5" for -5); channel 0 is the temperature, 1 and 2 read 0
  AA is the address as "%02d". Anything else that starts with # ~ $ % or @ and the address:
  reply "?AA". A command for another address, or anything else: no reply.
)";
constexpr std::string_view HELP_LOG =
    R"(Log (standard output, one line per event, flushed each line):
  ready <link> <ptsname>   the link exists (again after each reappear)
  rx <command>             a complete command, without CR
  tx <bytes>               each write of a reply (also of "send", unsolicited and preload bytes),
                           a final CR left out; trickle and flood bytes are not logged
  out <channel> <state>    an output changed (a clear logs each output that was on)
  temp <value>             the temperature was set by a control line
  fault <name> on|off      a fault switched; "fault off" ends with "fault all off"
  hangup                   the terminal was closed and the link removed
  collision: N bytes not sent (<bytes>), the command garbled
                           with --line-timing, bytes came from the client while a reply was on
                           the wire: the reply's unsent rest is dropped (no CR comes) and the
                           command those bytes belong to reaches no module (its rx line shows)
  error <text>             a problem (bad control line, cannot create the link, ...)
  In rx and tx, bytes outside 0x20..0x7E and the backslash are written as \xHH (upper case).
  With several modules a module's own lines (out, temp, fault, restart, fault all off) start
  with "@ADDRESS ", e.g. "@5 out 0 1"; rx, tx and the faults of the line name no module.
  With one module no line starts with "@".
)";
constexpr std::string_view HELP_CONTROL =
    R"(Control lines (standard input or the --control FIFO, one per line):
  temp N                   set a fixed temperature (ends a profile)
  fault NAME [ARG]         switch fault NAME on (also NAME=ARG); again to change its argument
  fault NAME off           switch fault NAME off
  fault off                switch every fault off
  hangup                   close the terminal (both sides) and remove the link
  reappear                 make a new terminal behind the same link
  hangup-reappear MS       hang up, then reappear after MS milliseconds
  send TEXT                write TEXT + CR now (\xHH and \\ escapes)
  quit                     remove the link and exit 0
  @ADDRESS temp N, @ADDRESS fault ...
                           the same for the module at ADDRESS alone ("@5 temp 45", "@5 fault
                           restart 3000", "@5 fault off"); without "@ADDRESS" a temp or fault
                           line is for every module (and "fault off" for the line's faults too)
)";
constexpr std::string_view HELP_FAULTS_HEAD = "Faults (several may be on at once):\n";
constexpr std::string_view HELP_FAULTS_NOTE =
    R"(  Under silence, error and hangup a set or clear command does not change the outputs; under
  the other faults it does and only the reply suffers. Silence wins over the other reply faults,
  then hangup, then trickle. counter counts every command received (any address). flood,
  unsolicited and echo are faults of the line and name no module; every other fault is each
  module's.
)";
constexpr std::string_view HELP_EXIT_STATUS =
    R"(Exit status: 0 after quit or a signal, 1 when the terminal or link cannot be made, 2 for a bad
command line.
)";

// A fault's name as --help writes it, with its argument: "late=MS", "split[=MS]".
std::string HelpFaultName(const CSimFaultInfo& info) {
    std::string name = info.name;
    if (info.arg == SimFaultArg::Optional)
        name += std::string("[=") + info.argName + "]";
    else if (info.arg == SimFaultArg::Required)
        name += std::string("=") + info.argName;
    return name;
}

// One fault's rows: its name, then its help wrapped at HELP_WIDTH and continued under itself.
std::string HelpFaultRows(const CSimFaultInfo& info) {
    std::string name = HelpFaultName(info);
    // The two spaces put in front below bring the padded name to HELP_INDENT: "late=MS" grows from
    // 7 to 21 characters, so its help starts after 23. A name too long for that still gets one
    // space after it.
    name.resize(std::max<std::size_t>(name.size() + 1, HELP_INDENT - 2), ' ');
    std::string rows;
    std::string row = "  " + name;
    std::string word;
    // The loop has no end test because the terminating NUL must also pass through the body, to put
    // out the last word before the break.
    for (const char* c = info.help;; ++c) {
        if (*c != ' ' && *c != '\0') {
            word.push_back(*c);
            continue;
        }
        // A word may end exactly at HELP_WIDTH: the space added after it does not count, since it
        // is cut off when the row is put out.
        if (row.size() + word.size() > HELP_WIDTH) {
            rows += row.substr(0, row.size() - 1) + "\n";
            row = std::string(HELP_INDENT, ' ');
        }
        row += word + " ";
        word.clear();
        if (*c == '\0')
            break;
    }
    return rows + row.substr(0, row.size() - 1) + "\n";
}

// Every fault, in the order of SimFault.
std::string HelpFaults() {
    std::string text(HELP_FAULTS_HEAD);
    // Relies on SimFault counting up from 0 without gaps to Hangup, from which SIM_FAULT_COUNT is
    // derived.
    for (int i = 0; i < SIM_FAULT_COUNT; ++i)
        text += HelpFaultRows(SimFaultInfo(static_cast<SimFault>(i)));
    return text;
}

} // namespace

// Takes decimal digits with an optional minus; a leading '+' or space, trailing characters and
// values outside int are refused. On "12x" from_chars has already stored 12 when the test of ptr
// fails, so callers must go by the result, not by *value.
bool SimParseInt(const std::string& text, int* value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, *value);
    return !text.empty() && ec == std::errc() && ptr == end;
}

bool SimParseAddresses(const std::string& text, std::vector<int>* addresses, std::string* error) {
    bool seen[MAX_ADDRESS + 1] = {};
    std::vector<int> found;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        int first = 0;
        int last = 0;
        if (!ParseAddressItem(item, &first, &last)) {
            *error = "--address must be addresses from 1 to " + std::to_string(MAX_ADDRESS) +
                     " as N, N-M or a list such as 1,3,5-8, not '" + item + "'";
            if (item != text)
                *error += " in '" + text + "'";
            return false;
        }
        for (int address = first; address <= last; ++address) {
            if (seen[address]) {
                *error = "--address names " + std::to_string(address) + " twice in '" + text + "'";
                return false;
            }
            seen[address] = true;
            found.push_back(address);
        }
        if (comma == text.size())
            break;
        start = comma + 1;
    }
    std::sort(found.begin(), found.end());
    *addresses = found;
    return true;
}

bool SimParseOptions(int argc, char** argv, CSimOptions* options, std::string* error) {
    const std::vector<option> longOptions = LongOptions();
    CParsed parsed{options};
    // '-': words that are no option come back in place (code 1); ':': a missing value is ':'.
    optind = 0; // start afresh, also on a second call
    // Silences getopt_long's own messages; *error carries the text instead.
    opterr = 0;
    for (;;) {
        const int code = getopt_long(argc, argv, "-:h", longOptions.data(), nullptr);
        if (code == -1)
            break;
        if (code == ':') {
            *error = "option " + RefusedArgument(argc, argv) + " needs a value";
            return false;
        }
        if (code == 1 || code == '?') {
            *error = "unknown option '" +
                     (code == 1 ? std::string(optarg) : RefusedArgument(argc, argv)) + "'";
            return false;
        }
        const int index = code == 'h' ? 0 : code - FIRST_CODE; // -h is OPTIONS[0]
        // optarg is null for options without a value, and a std::string must not be made from a
        // null pointer.
        if (!OPTIONS[index].take(optarg != nullptr ? optarg : "", parsed, error))
            return false;
    }
    if (optind < argc) {
        // Words after "--".
        *error = "unknown option '" + std::string(argv[optind]) + "'";
        return false;
    }
    // --help and --version work without --link because they skip the combination check. A bad
    // option anywhere on the line has already returned false, even after --help.
    return options->help || options->version || CheckCombination(parsed, error);
}

std::string SimHelpText() {
    std::string text;
    // Each section ends in its own newline, so the added one leaves a blank line between sections.
    for (std::string_view section :
         {HELP_USAGE, HELP_OPTIONS, HELP_COMMANDS, HELP_LOG, HELP_CONTROL})
        (text += section) += "\n";
    text += HelpFaults();
    (text += HELP_FAULTS_NOTE) += "\n";
    return text += HELP_EXIT_STATUS;
}
