// The shared command line: each valid form and what it presets, each invalid one with its
// single error line and status 2, and the presets laid over the record's defaults.
#include "errorline.h"

#include "runtime/optionrules.h"
#include "runtime/options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

namespace {

// Handed to the parser with each command line; the version cases below expect this number after
// the program name, so the two change together.
const char VERSION[] = "9.8.7.6";

// The options as one comparable line.
std::string Describe(const MonitorOptions& o) {
    auto preset = [](const std::optional<std::uint32_t>& v) {
        return v ? std::to_string(*v) : std::string("-");
    };
    const MonitorAlarmRules& r = o.alarmRules;
    // The rules only when one is set: all zero is the plain comparison of every reading.
    std::string rules;
    if (r.tempDeadband != 0 || r.diskDeadband != 0 || r.onDelay != 0 || r.offDelay != 0)
        rules = " rules=" + std::to_string(r.tempDeadband) + "/" + std::to_string(r.diskDeadband) +
                "/" + std::to_string(r.onDelay) + "/" + std::to_string(r.offDelay);
    // The history file only when one is named or its days are given.
    std::string history;
    if (!o.historyFile.empty() || o.historyKeepDays)
        history = " history='" + o.historyFile + "' keep=" + preset(o.historyKeepDays);
    std::string addresses;
    for (const std::uint32_t address : o.addresses)
        addresses += (addresses.empty() ? " addresses=" : ",") + std::to_string(address);
    return "com=" + preset(o.comPort) + " baud=" + preset(o.baud) +
           " address=" + preset(o.address) + " max=" + preset(o.maxTemp) +
           " min=" + preset(o.minFreeDiskPct) + " metrics='" + o.metricsFile + "'" +
           " start=" + std::to_string(o.start) + " readings=" + std::to_string(o.logReadings) +
           rules + history + addresses + (o.tray ? " tray=1" : "");
}

// Runs the real parser on one command line. The arguments come without the program name, which is
// put in front here, and the presets arrive in the caller's options.
MonitorParseOutcome Parse(MonitorProgram program, const std::vector<const char*>& args,
                          MonitorOptions& options) {
    // An argument list starts with the program's own name, so the parser gets one at index 0 and
    // the case's arguments follow from index 1. The expected error lines begin with these same two
    // names.
    QStringList list = {program == MonitorProgram::Dialog ? "norvak-monitor" : "norvak-monitord"};
    for (const char* arg : args)
        list << QString::fromUtf8(arg);
    return MonitorParseOptions(list, program, VERSION, options);
}

// One command line that must be accepted. The strings are held as bare pointers, which works
// because the table is filled from literals that live as long as the program.
struct ValidCase {
    // Becomes the last part of the test's name, so GoogleTest needs it unique within the table and
    // made of letters and digits.
    const char* name;
    MonitorProgram program;
    std::vector<const char*> args;
    const char* options; // as Describe gives them
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// the type. Without it a parameter would be printed as raw bytes.
void PrintTo(const ValidCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr MonitorProgram DIALOG = MonitorProgram::Dialog;
constexpr MonitorProgram SERVICE = MonitorProgram::Service;

const ValidCase VALID[] = {
    {"None", DIALOG, {}, "com=- baud=- address=- max=- min=- metrics='' start=0 readings=0"},
    {"ValueApart",
     DIALOG,
     {"--com", "3"},
     "com=3 baud=- address=- max=- min=- metrics='' start=0 readings=0"},
    {"ValueJoined",
     DIALOG,
     {"--com=3"},
     "com=3 baud=- address=- max=- min=- metrics='' start=0 readings=0"},
    {"SingleDash",
     DIALOG,
     {"-com", "3"},
     "com=3 baud=- address=- max=- min=- metrics='' start=0 readings=0"},
    {"AllFive",
     SERVICE,
     {"--com", "2", "--baud", "115200", "--address", "7", "--max-temp", "55", "--min-free", "10"},
     "com=2 baud=115200 address=7 max=55 min=10 metrics='' start=0 readings=0 addresses=7"},
    {"Limits",
     DIALOG,
     {"--max-temp", "0", "--min-free", "4294967295"},
     "com=- baud=- address=- max=0 min=4294967295 metrics='' start=0 readings=0"},
    {"BlanksAsInTheField",
     DIALOG,
     {"--com", " 7 "},
     "com=7 baud=- address=- max=- min=- metrics='' start=0 readings=0"},
    {"LeadingZeros",
     DIALOG,
     {"--baud=009600"},
     "com=- baud=9600 address=- max=- min=- metrics='' start=0 readings=0"},
    {"LastOneCounts",
     DIALOG,
     {"--com", "2", "--com", "5"},
     "com=5 baud=- address=- max=- min=- metrics='' start=0 readings=0"},
    {"Start",
     DIALOG,
     {"--start"},
     "com=- baud=- address=- max=- min=- metrics='' start=1 readings=0"},
    {"Tray",
     DIALOG,
     {"--tray", "--start"},
     "com=- baud=- address=- max=- min=- metrics='' start=1 readings=0 tray=1"},
    {"QtOptionsPassThrough",
     DIALOG,
     {"-platform", "offscreen", "-style=fusion", "-reverse", "--start"},
     "com=- baud=- address=- max=- min=- metrics='' start=1 readings=0"},
    {"MetricsFile",
     DIALOG,
     {"--metrics-file", "/run/norvak/m.prom"},
     "com=- baud=- address=- max=- min=- metrics='/run/norvak/m.prom' start=0 readings=0"},
    {"ServiceMetricsFile",
     SERVICE,
     {"--metrics-file=/var/lib/x/m.prom"},
     "com=- baud=- address=- max=- min=- metrics='/var/lib/x/m.prom' start=0 readings=0"},
    {"HistoryFile",
     DIALOG,
     {"--history", "/var/log/norvak.csv"},
     "com=- baud=- address=- max=- min=- metrics='' start=0 readings=0 "
     "history='/var/log/norvak.csv' "
     "keep=-"},
    {"HistoryFileKeptAllDays",
     SERVICE,
     {"--history=h.csv", "--history-keep", "0"},
     "com=- baud=- address=- max=- min=- metrics='' start=0 readings=0 history='h.csv' keep=0"},
    {"HistoryKeptLongest",
     SERVICE,
     {"--history-keep=3650", "--history", "h.csv"},
     "com=- baud=- address=- max=- min=- metrics='' start=0 readings=0 history='h.csv' keep=3650"},
    {"LogReadings",
     SERVICE,
     {"--log-readings"},
     "com=- baud=- address=- max=- min=- metrics='' start=0 readings=1"},
    {"AlarmRules",
     SERVICE,
     {"--temp-deadband", "2", "--disk-deadband=5", "--on-delay", "3", "--off-delay", "4"},
     "com=- baud=- address=- max=- min=- metrics='' start=0 readings=0 rules=2/5/3/4"},
    {"AlarmRulesInTheDialog",
     DIALOG,
     {"--on-delay=3", "--max-temp", "45", "--start"},
     "com=- baud=- address=- max=45 min=- metrics='' start=1 readings=0 rules=0/0/3/0"},
    {"AlarmRulesLimitsAndBlanks",
     DIALOG,
     {"--temp-deadband", "39", "-off-delay", " 7 ", "--disk-deadband=0"},
     "com=- baud=- address=- max=- min=- metrics='' start=0 readings=0 rules=39/0/0/7"},
    // The largest value of each rule: a day of readings, a deadband one short of its limit,
    // the default's or the one given.
    {"AlarmRulesLargest",
     SERVICE,
     {"--on-delay", "86400", "--off-delay=86400", "--temp-deadband", "39", "--disk-deadband", "79"},
     "com=- baud=- address=- max=- min=- metrics='' start=0 readings=0 rules=39/79/86400/86400"},
    {"DeadbandsUnderTheLimitsGiven",
     DIALOG,
     {"--temp-deadband", "4294967294", "--max-temp", "4294967295", "--disk-deadband=0",
      "--min-free", "100"},
     "com=- baud=- address=- max=4294967295 min=100 metrics='' start=0 readings=0 "
     "rules=4294967294/0/0/0"},
    {"DeadbandAtTheSmallestLimits",
     DIALOG,
     {"--temp-deadband", "1", "--max-temp", "2", "--disk-deadband", "1", "--min-free", "98"},
     "com=- baud=- address=- max=2 min=98 metrics='' start=0 readings=0 rules=1/1/0/0"},
    {"DeadbandZeroWithAnyLimit",
     SERVICE,
     {"--temp-deadband=0", "--max-temp", "0", "--disk-deadband=0", "--min-free", "4294967295"},
     "com=- baud=- address=- max=0 min=4294967295 metrics='' start=0 readings=0"},
    {"AlarmRulesLastOneCounts",
     SERVICE,
     {"--on-delay", "1", "--on-delay", "2"},
     "com=- baud=- address=- max=- min=- metrics='' start=0 readings=0 rules=0/0/2/0"},
    {"AlarmRulesZero",
     DIALOG,
     {"--temp-deadband=0", "--on-delay=0"},
     "com=- baud=- address=- max=- min=- metrics='' start=0 readings=0"},
    // The service's address lists, kept in the order given; the first is the one address the
    // single-module code reads.
    {"AddressRange",
     SERVICE,
     {"--address", "1-4"},
     "com=- baud=- address=1 max=- min=- metrics='' start=0 readings=0 addresses=1,2,3,4"},
    {"AddressListOfItems",
     SERVICE,
     {"--address=1,3,5-8"},
     "com=- baud=- address=1 max=- min=- metrics='' start=0 readings=0 "
     "addresses=1,3,5,6,7,8"},
    {"AddressListDescending",
     SERVICE,
     {"--address", "9,250-255,2"},
     "com=- baud=- address=9 max=- min=- metrics='' start=0 readings=0 "
     "addresses=9,250,251,252,253,254,255,2"},
    {"AddressListWithBlanks",
     SERVICE,
     {"--address", " 4 , 7 - 8 "},
     "com=- baud=- address=4 max=- min=- metrics='' start=0 readings=0 addresses=4,7,8"},
    {"AddressRangeOfOne",
     SERVICE,
     {"--address", "255-255"},
     "com=- baud=- address=255 max=- min=- metrics='' start=0 readings=0 addresses=255"},
    {"AddressListLastOneCounts",
     SERVICE,
     {"--address", "1-3", "--address", "5,6"},
     "com=- baud=- address=5 max=- min=- metrics='' start=0 readings=0 addresses=5,6"},
    // A single N is the field's number in either program: the start refuses one outside
    // 1..255 with its code, as it always did.
    {"AddressSingleOutsideTheLineIsTheStartsToRefuse",
     SERVICE,
     {"--address", "0"},
     "com=- baud=- address=0 max=- min=- metrics='' start=0 readings=0 addresses=0"},
    {"AddressInTheDialog",
     DIALOG,
     {"--address", "300"},
     "com=- baud=- address=300 max=- min=- metrics='' start=0 readings=0 addresses=300"},
    {"AddressListInTheDialog",
     DIALOG,
     {"--address=3,5-6"},
     "com=- baud=- address=3 max=- min=- metrics='' start=0 readings=0 addresses=3,5,6"},
};

class ValidOptions : public testing::TestWithParam<ValidCase> {};

// An accepted command line is reported by status -1 and an empty text: there is nothing to print
// and no status to exit with, so the program goes on.
TEST_P(ValidOptions, GoOnWithThePresets) {
    const ValidCase& c = GetParam();
    MonitorOptions options;
    const MonitorParseOutcome outcome = Parse(c.program, c.args, options);
    // The text is streamed into the failure message because it holds the parser's error line when
    // a valid case is refused.
    EXPECT_EQ(outcome.exitStatus, -1) << outcome.text;
    EXPECT_EQ(outcome.text, "");
    EXPECT_EQ(Describe(options), c.options);
}

INSTANTIATE_TEST_SUITE_P(Options, ValidOptions, testing::ValuesIn(VALID),
                         [](const testing::TestParamInfo<ValidCase>& param) {
                             // Names the instance after its case instead of its index, so a row
                             // can be added or moved without renaming the others.
                             return std::string(param.param.name);
                         });

// One command line that must be refused, with the line that says why.
struct InvalidCase {
    const char* name;
    MonitorProgram program;
    std::vector<const char*> args;
    const char* line; // the whole error line, or its beginning when it ends in "..."
};

void PrintTo(const InvalidCase& c, std::ostream* os) {
    *os << c.name;
}

const InvalidCase INVALID[] = {
    {"Letters",
     DIALOG,
     {"--com", "x"},
     "norvak-monitor: --com needs a whole number from 0 to 4294967295, not 'x'"},
    {"Negative",
     SERVICE,
     {"--baud=-1"},
     "norvak-monitord: --baud needs a whole number from 0 to 4294967295, not '-1'"},
    {"TooLarge",
     DIALOG,
     {"--address", "4294967296"},
     "norvak-monitor: --address needs addresses from 1 to 255 as N, N-M or a list such as "
     "1,3,5-8, not '4294967296'"},
    {"Fraction",
     DIALOG,
     {"--max-temp", "12.5"},
     "norvak-monitor: --max-temp needs a whole number from 0 to 4294967295, not '12.5'"},
    {"Hex",
     SERVICE,
     {"--min-free=0x10"},
     "norvak-monitord: --min-free needs a whole number from 0 to 4294967295, not '0x10'"},
    {"Empty",
     DIALOG,
     {"--min-free="},
     "norvak-monitor: --min-free needs a whole number from 0 to 4294967295, not ''"},
    {"InnerBlank",
     DIALOG,
     {"--com", "1 2"},
     "norvak-monitor: --com needs a whole number from 0 to 4294967295, not '1 2'"},
    {"EarlierBadValue",
     DIALOG,
     {"--com", "x", "--com", "2"},
     "norvak-monitor: --com needs a whole number from 0 to 4294967295, not 'x'"},
    {"MissingValue",
     DIALOG,
     {"--com"},
     "norvak-monitor: --com needs a whole number from 0 to 4294967295"},
    {"MissingPath",
     SERVICE,
     {"--metrics-file"},
     "norvak-monitord: --metrics-file needs a file path"},
    {"EmptyPath",
     SERVICE,
     {"--metrics-file="},
     "norvak-monitord: --metrics-file needs a file path, not ''"},
    {"EmptyHistoryPath",
     DIALOG,
     {"--history="},
     "norvak-monitor: --history needs a file path, not ''"},
    {"HistoryKeptTooLong",
     SERVICE,
     {"--history", "h.csv", "--history-keep", "3651"},
     "norvak-monitord: --history-keep needs a number of days from 0 (keep all) to 3650, not "
     "'3651'"},
    {"HistoryKeepNotANumber",
     DIALOG,
     {"--history-keep=-1"},
     "norvak-monitor: --history-keep needs a number of days from 0 (keep all) to 3650, not '-1'"},
    {"HistoryKeepMissing",
     SERVICE,
     {"--history-keep"},
     "norvak-monitord: --history-keep needs a number of days from 0 (keep all) to 3650"},
    {"ValueOnASwitch", DIALOG, {"--start=yes"}, "norvak-monitor: --start takes no value"},
    {"ValueOnHelp", SERVICE, {"--help=1"}, "norvak-monitord: --help takes no value"},
    {"Unknown",
     DIALOG,
     {"--frobnicate"},
     "norvak-monitor: unknown option '--frobnicate'; the options are --com N, --baud N, --address "
     "LIST, --config FILE, --max-temp N, --min-free N, --temp-deadband N, --disk-deadband N, "
     "--on-delay S, --off-delay S, --metrics-file PATH, --history PATH, --history-keep DAYS, "
     "--start, --tray, --help, --version"},
    {"ServiceSwitchInTheDialog",
     DIALOG,
     {"--log-readings"},
     "norvak-monitor: unknown option '--log-readings'; ..."},
    {"DialogTrayInTheService",
     SERVICE,
     {"--tray"},
     "norvak-monitord: unknown option '--tray'; ..."},
    {"DialogSwitchInTheService",
     SERVICE,
     {"--start"},
     "norvak-monitord: unknown option '--start'; the options are --com N, --baud N, --address "
     "LIST, --config FILE, --max-temp N, --min-free N, --temp-deadband N, --disk-deadband N, "
     "--on-delay S, "
     "--off-delay S, --metrics-file PATH, --history PATH, --history-keep DAYS, --log-readings, "
#ifdef _WIN32
     "--install-service, --uninstall-service, "
#endif
     "--help, --version"},
    {"QtOptionInTheService",
     SERVICE,
     {"-platform", "offscreen"},
     "norvak-monitord: unknown option '-platform'; ..."},
    {"Argument",
     DIALOG,
     {"COM1"},
     "norvak-monitor: unexpected argument 'COM1'; the program takes options only (see --help)"},
    {"DeadbandLetters",
     DIALOG,
     {"--temp-deadband", "two"},
     "norvak-monitor: --temp-deadband needs a whole number from 0 to 4294967295, not 'two'"},
    {"DeadbandTooLarge",
     SERVICE,
     {"--disk-deadband=4294967296"},
     "norvak-monitord: --disk-deadband needs a whole number from 0 to 4294967295, not "
     "'4294967296'"},
    {"DelayNegative",
     SERVICE,
     {"--on-delay=-1"},
     "norvak-monitord: --on-delay needs a number of readings from 0 to 86400 (a day), not '-1'"},
    {"DelayFraction",
     DIALOG,
     {"--off-delay", "0.5"},
     "norvak-monitor: --off-delay needs a number of readings from 0 to 86400 (a day), not '0.5'"},
    {"DelayMissingValue",
     DIALOG,
     {"--off-delay"},
     "norvak-monitor: --off-delay needs a number of readings from 0 to 86400 (a day)"},
    // A delay longer than a day, or a deadband that leaves its alarm no point to go off at,
    // would switch the alarm's fail-safe off for good without a word.
    {"DelayBeyondADay",
     SERVICE,
     {"--on-delay", "1000000000"},
     "norvak-monitord: --on-delay needs a number of readings from 0 to 86400 (a day), not "
     "'1000000000'"},
    {"OffDelayJustBeyondADay",
     DIALOG,
     {"--off-delay=86401"},
     "norvak-monitor: --off-delay needs a number of readings from 0 to 86400 (a day), not "
     "'86401'"},
    {"DelayLargestNumber",
     DIALOG,
     {"--off-delay", "4294967295"},
     "norvak-monitor: --off-delay needs a number of readings from 0 to 86400 (a day), not "
     "'4294967295'"},
    {"DelayEarlierBeyondADay",
     SERVICE,
     {"--on-delay", "86401", "--on-delay", "2"},
     "norvak-monitord: --on-delay needs a number of readings from 0 to 86400 (a day), not "
     "'86401'"},
    {"TempDeadbandAsLargeAsTheDefaultMaximum",
     SERVICE,
     {"--temp-deadband", "40"},
     "norvak-monitord: --temp-deadband needs a number from 0 to 39 with --max-temp 40 (the "
     "default), not '40': once on, the alarm would go off only below 0 C"},
    {"TempDeadbandAsLargeAsTheMaximumGiven",
     DIALOG,
     {"--max-temp", "55", "--temp-deadband", " 055"},
     "norvak-monitor: --temp-deadband needs a number from 0 to 54 with --max-temp 55, not ' "
     "055': once on, the alarm would go off only below 0 C"},
    {"TempDeadbandLargest",
     DIALOG,
     {"--temp-deadband=4294967295"},
     "norvak-monitor: --temp-deadband needs a number from 0 to 39 with --max-temp 40 (the "
     "default), not '4294967295': once on, the alarm would go off only below 0 C"},
    {"TempDeadbandWithMaximumZero",
     SERVICE,
     {"--temp-deadband", "1", "--max-temp", "0"},
     "norvak-monitord: --temp-deadband needs 0 with --max-temp 0, not '1': once on, the alarm "
     "would go off only below 0 C"},
    {"TempDeadbandLastOneCounts",
     SERVICE,
     {"--temp-deadband", "2", "--temp-deadband", "45"},
     "norvak-monitord: --temp-deadband needs a number from 0 to 39 with --max-temp 40 (the "
     "default), not '45': once on, the alarm would go off only below 0 C"},
    {"DiskDeadbandToAllFree",
     SERVICE,
     {"--disk-deadband", "80"},
     "norvak-monitord: --disk-deadband needs a number from 0 to 79 with --min-free 20 (the "
     "default), not '80': once on, the alarm would go off only above 100 % free"},
    {"DiskDeadbandWithMinimumGiven",
     DIALOG,
     {"--min-free=90", "--disk-deadband=10"},
     "norvak-monitor: --disk-deadband needs a number from 0 to 9 with --min-free 90, not '10': "
     "once on, the alarm would go off only above 100 % free"},
    {"DiskDeadbandWithMinimumAtAllFree",
     SERVICE,
     {"--min-free", "99", "--disk-deadband", "1"},
     "norvak-monitord: --disk-deadband needs 0 with --min-free 99, not '1': once on, the alarm "
     "would go off only above 100 % free"},
    {"DiskDeadbandLargest",
     DIALOG,
     {"--disk-deadband", "4294967295", "--min-free", "0"},
     "norvak-monitor: --disk-deadband needs a number from 0 to 99 with --min-free 0, not "
     "'4294967295': once on, the alarm would go off only above 100 % free"},
    {"ControlsInABadDeadband",
     SERVICE,
     {"--temp-deadband=\t40"},
     "norvak-monitord: --temp-deadband needs a number from 0 to 39 with --max-temp 40 (the "
     "default), not '\\t40': once on, the alarm would go off only below 0 C"},
    {"DelayEarlierBadValue",
     SERVICE,
     {"--on-delay", "x", "--on-delay", "2"},
     "norvak-monitord: --on-delay needs a number of readings from 0 to 86400 (a day), not 'x'"},
    // Control characters in what the line quotes are escaped: it stays one line, and the
    // terminal is sent no command.
    {"NewlineInAValue",
     DIALOG,
     {"--com", "5\n"},
     "norvak-monitor: --com needs a whole number from 0 to 4294967295, not '5\\n'"},
    {"ControlsInAValue",
     SERVICE,
     {"--on-delay=\r3\x1b[2J\x7f"},
     "norvak-monitord: --on-delay needs a number of readings from 0 to 86400 (a day), not "
     "'\\r3\\x1B[2J\\x7F'"},
    {"C1ControlInAValue",
     DIALOG,
     {"--baud", "96\u009b00"},
     "norvak-monitor: --baud needs a whole number from 0 to 4294967295, not '96\\u009B00'"},
    {"NewlineInAnArgument",
     DIALOG,
     {"a\nb"},
     "norvak-monitor: unexpected argument 'a\\nb'; the program takes options only (see --help)"},
    {"NewlineInAnUnknownOption",
     SERVICE,
     {"--x\ny"},
     "norvak-monitord: unknown option '--x\\ny'; ..."},
    {"NonAsciiIsKept",
     DIALOG,
     {"--com", "f\u00fcnf"},
     "norvak-monitor: --com needs a whole number from 0 to 4294967295, not 'f\u00fcnf'"},
    // An error is an error whatever else the command line asks for.
    {"ArgumentWithVersion",
     DIALOG,
     {"--version", "extra"},
     "norvak-monitor: unexpected argument 'extra'; the program takes options only (see --help)"},
    {"ArgumentBeforeHelp",
     SERVICE,
     {"extra", "--help"},
     "norvak-monitord: unexpected argument 'extra'; the program takes options only (see --help)"},
    {"BadValueWithHelp",
     DIALOG,
     {"-h", "--on-delay", "x"},
     "norvak-monitor: --on-delay needs a number of readings from 0 to 86400 (a day), not 'x'"},
    // A list names each address of 1..255 once, each range upwards.
    {"AddressZeroInAList",
     SERVICE,
     {"--address", "0,1"},
     "norvak-monitord: --address needs addresses from 1 to 255 as N, N-M or a list such as "
     "1,3,5-8, not '0' in '0,1'"},
    {"AddressRangeBeyond255",
     SERVICE,
     {"--address", "250-256"},
     "norvak-monitord: --address needs addresses from 1 to 255 as N, N-M or a list such as "
     "1,3,5-8, not '250-256'"},
    {"AddressRangeDownwards",
     SERVICE,
     {"--address", "1,8-5"},
     "norvak-monitord: --address needs a range from its lower address to its higher (5-8), not "
     "'8-5'"},
    {"AddressTwiceInRanges",
     SERVICE,
     {"--address", "1-4,3-6"},
     "norvak-monitord: --address names 3 twice in '1-4,3-6'"},
    {"AddressTwice",
     SERVICE,
     {"--address", "7,7"},
     "norvak-monitord: --address names 7 twice in '7,7'"},
    {"AddressEmptyItem",
     SERVICE,
     {"--address", "1,,2"},
     "norvak-monitord: --address needs addresses from 1 to 255 as N, N-M or a list such as "
     "1,3,5-8, not '' in '1,,2'"},
    {"AddressTrailingComma",
     SERVICE,
     {"--address=3,"},
     "norvak-monitord: --address needs addresses from 1 to 255 as N, N-M or a list such as "
     "1,3,5-8, not '' in '3,'"},
    {"AddressOpenRange",
     SERVICE,
     {"--address", "5-"},
     "norvak-monitord: --address needs addresses from 1 to 255 as N, N-M or a list such as "
     "1,3,5-8, not '5-'"},
    {"AddressThreeInARange",
     SERVICE,
     {"--address", "1-2-3"},
     "norvak-monitord: --address needs addresses from 1 to 255 as N, N-M or a list such as "
     "1,3,5-8, not '1-2-3'"},
    {"AddressLetters",
     SERVICE,
     {"--address", "x"},
     "norvak-monitord: --address needs addresses from 1 to 255 as N, N-M or a list such as "
     "1,3,5-8, not 'x'"},
    {"AddressEmpty",
     SERVICE,
     {"--address="},
     "norvak-monitord: --address needs addresses from 1 to 255 as N, N-M or a list such as "
     "1,3,5-8, not ''"},
    {"AddressMissingValue",
     SERVICE,
     {"--address"},
     "norvak-monitord: --address needs addresses from 1 to 255 as N, N-M or a list such as "
     "1,3,5-8"},
    {"AddressEarlierBadList",
     SERVICE,
     {"--address", "2,2", "--address", "3"},
     "norvak-monitord: --address names 2 twice in '2,2'"},
    {"AddressControlsInAList",
     SERVICE,
     {"--address", "1,\n2"},
     "norvak-monitord: --address needs addresses from 1 to 255 as N, N-M or a list such as "
     "1,3,5-8, not '\\n2' in '1,\\n2'"},
    {"AddressBadListInTheDialog",
     DIALOG,
     {"--address", "3,3"},
     "norvak-monitor: --address names 3 twice in '3,3'"},
    // The settings file's path is checked before the file is read.
    {"ConfigInTheDialog",
     DIALOG,
     {"--config", "/nonexistent/modules.toml"},
     "norvak-monitor: --config /nonexistent/modules.toml: cannot be read: ..."},
    {"ConfigEmpty", SERVICE, {"--config="}, "norvak-monitord: --config needs a file path, not ''"},
    {"ConfigMissingValue", SERVICE, {"--config"}, "norvak-monitord: --config needs a file path"},
    {"ConfigWithAnAddressList",
     SERVICE,
     {"--address", "1-3", "--config", "/nonexistent/modules.toml"},
     "norvak-monitord: --config and --address exclude each other: the file gives each module "
     "its address"},
    {"UnknownWithVersion",
     SERVICE,
     {"-v", "--frobnicate"},
     "norvak-monitord: unknown option '--frobnicate'; ..."},
// The service's registration exists on Windows only.
#ifdef _WIN32
    {"InstallAndUninstall",
     SERVICE,
     {"--install-service", "--uninstall-service"},
     "norvak-monitord: --install-service and --uninstall-service exclude each other"},
    {"UninstallWithPresets",
     SERVICE,
     {"--uninstall-service", "--com", "2"},
     "norvak-monitord: --uninstall-service takes no other options"},
    {"InstallWithABadPreset",
     SERVICE,
     {"--install-service", "--com", "x"},
     "norvak-monitord: --com needs a whole number from 0 to 4294967295, not 'x'"},
    {"InstallInTheDialog", DIALOG, {"--install-service"}, "norvak-monitor: unknown option ..."},
    // The service starts in the system folder: the file's path must not depend on where the
    // install was typed.
    {"InstallWithARelativeConfig",
     SERVICE,
     {"--install-service", "--config", "modules.toml"},
     "norvak-monitord: --config modules.toml: the service needs a full path (C:\\...)"},
#else
    {"InstallOnLinux",
     SERVICE,
     {"--install-service"},
     "norvak-monitord: unknown option '--install-service'; ..."},
#endif
};

class InvalidOptions : public testing::TestWithParam<InvalidCase> {};

TEST_P(InvalidOptions, OneLineAndStatusTwo) {
    const InvalidCase& c = GetParam();
    MonitorOptions options;
    options.comPort = 99;
    ExpectOneErrorLine(Parse(c.program, c.args, options), c.line);
    EXPECT_EQ(options.comPort, 99u) << "a bad command line leaves the options alone";
}

INSTANTIATE_TEST_SUITE_P(Options, InvalidOptions, testing::ValuesIn(INVALID),
                         [](const testing::TestParamInfo<InvalidCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(Options, HelpAndVersionEndWithStatusZero) {
    struct {
        MonitorProgram program;
        const char* arg;
        const char* begins;
    } const cases[] = {
        {DIALOG, "--help", "Usage: norvak-monitor [options]\n"},
        {DIALOG, "-h", "Usage: norvak-monitor [options]\n"},
        {SERVICE, "--help", "Usage: norvak-monitord [options]\n"},
        {DIALOG, "--version", "norvak-monitor 9.8.7.6\n"},
        {SERVICE, "-v", "norvak-monitord 9.8.7.6\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        MonitorOptions options;
        const MonitorParseOutcome outcome = Parse(c.program, {c.arg}, options);
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_EQ(outcome.text.rfind(c.begins, 0), 0u) << outcome.text;
    }
    MonitorOptions options;
    const std::string help = Parse(SERVICE, {"--help"}, options).text;
    for (const char* option :
         {"--com <N>", "--baud <N>", "--address <LIST>", "--max-temp <N>", "--min-free <N>",
          "--temp-deadband <N>", "--disk-deadband <N>", "--on-delay <S>", "--off-delay <S>",
          "--metrics-file <PATH>", "--log-readings", "--version"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    EXPECT_NE(help.find("--config <FILE>"), std::string::npos);
    EXPECT_EQ(help.find("--start"), std::string::npos);
    EXPECT_EQ(help.find("--tray"), std::string::npos);
    const std::string dialogHelp = Parse(DIALOG, {"--help"}, options).text;
    for (const char* option :
         {"--address <LIST>", "--config <FILE>", "--temp-deadband <N>", "--disk-deadband <N>",
          "--on-delay <S>", "--off-delay <S>", "--start", "--tray"})
        EXPECT_NE(dialogHelp.find(option), std::string::npos) << option;
    // Both texts fit a terminal of 80 columns.
    for (const std::string& text : {help, dialogHelp}) {
        std::size_t start = 0;
        for (std::size_t end = text.find('\n'); end != std::string::npos;
             start = end + 1, end = text.find('\n', start))
            EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
    }
#ifdef _WIN32
    // Windows has the Event Log and the service manager, and no journald.
    EXPECT_EQ(help.find("journald"), std::string::npos) << help;
    for (const char* text : {"--install-service", "--uninstall-service", "Event Log", "COM<n>"})
        EXPECT_NE(help.find(text), std::string::npos) << text;
#else
    EXPECT_NE(help.find("journald"), std::string::npos) << help;
    EXPECT_EQ(help.find("--install-service"), std::string::npos);
#endif
}

TEST(Options, AListOfEveryAddressIsTheWholeLine) {
    MonitorOptions options;
    ASSERT_LT(Parse(SERVICE, {"--address", "1-255"}, options).exitStatus, 0);
    std::vector<std::uint32_t> every(MONITOR_MAX_ADDRESS);
    std::iota(every.begin(), every.end(), 1u);
    EXPECT_EQ(options.addresses, every);
}

#ifdef _WIN32
TEST(Options, InstallTakesTheServiceOptions) {
    MonitorOptions options;
    ASSERT_LT(
        Parse(SERVICE, {"--install-service", "--com", "4", "--log-readings"}, options).exitStatus,
        0);
    EXPECT_TRUE(options.installService);
    EXPECT_FALSE(options.uninstallService);
    EXPECT_EQ(options.comPort, 4u);
    EXPECT_TRUE(options.logReadings);
    ASSERT_LT(Parse(SERVICE, {"--uninstall-service"}, options).exitStatus, 0);
    EXPECT_TRUE(options.uninstallService);
    EXPECT_FALSE(options.installService);
}
#endif

TEST(Options, PresetsGoOverTheDefaultsAndNothingElse) {
    MonitorOptions options;
    options.comPort = 3;
    options.maxTemp = 55;
    // A preset of 0 is a given value and has to replace the default; applying only nonzero values
    // would lose it.
    options.minFreeDiskPct = 0;
    CMonitorRecord rec;
    // The defaults come first and the options second; the other way round the defaults would
    // overwrite the presets.
    MonitorSetDefaults(rec);
    MonitorApplyOptions(options, rec);
    EXPECT_EQ(rec.m_nComPort, 3u);
    // Baud and address were not preset, so these two are the defaults showing through.
    EXPECT_EQ(rec.m_nBaud, 9600u);
    EXPECT_EQ(rec.m_nAddress, 1u);
    EXPECT_EQ(rec.m_nMaxTemp, 55u);
    EXPECT_EQ(rec.m_dwMinFreeDiskPct, 0u);

    CMonitorRecord untouched;
    MonitorSetDefaults(untouched);
    // Options with nothing set must leave the record exactly as the defaults made it.
    MonitorApplyOptions(MonitorOptions{}, untouched);
    CMonitorRecord defaults;
    MonitorSetDefaults(defaults);
    // Comparing bytes also covers the fields this test does not name. It relies on
    // MonitorSetDefaults giving two records the same bytes, any padding included.
    EXPECT_EQ(std::memcmp(&untouched, &defaults, sizeof defaults), 0);
}

} // namespace
