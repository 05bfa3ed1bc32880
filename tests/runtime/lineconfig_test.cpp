// The line the service's command line asks for: one module per address of --address, or the
// modules of a settings file with the command line laid over them; and each way a settings
// file can be wrong, told in one line with its place in the file.
#include "errorline.h"

#include "runtime/lineconfig.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The line as one comparable text: the port, then each module.
std::string Describe(const MonitorLineSettings& line) {
    std::string text = "com=" + std::to_string(line.comPort) + " baud=" + std::to_string(line.baud);
    for (const MonitorModuleSettings& m : line.modules) {
        const MonitorAlarmRules& r = m.rules;
        text += " | " + std::to_string(m.address) + (m.name.empty() ? "" : " '" + m.name + "'") +
                " max=" + std::to_string(m.maxTemp) + " min=" + std::to_string(m.minFreePct);
        if (r.tempDeadband != 0 || r.diskDeadband != 0 || r.onDelay != 0 || r.offDelay != 0)
            text += " rules=" + std::to_string(r.tempDeadband) + "/" +
                    std::to_string(r.diskDeadband) + "/" + std::to_string(r.onDelay) + "/" +
                    std::to_string(r.offDelay);
        if (!m.diskOutput)
            text += " no-disk-output";
    }
    return text;
}

// `text` with every "FILE" replaced by `path`.
std::string WithPath(std::string text, const std::string& path) {
    for (std::size_t at = text.find("FILE"); at != std::string::npos;
         at = text.find("FILE", at + path.size()))
        text.replace(at, 4, path);
    return text;
}

// The service's command line `args`, "FILE" standing for `path`, parsed.
MonitorParseOutcome ParseService(const std::vector<const char*>& args, const std::string& path,
                                 MonitorOptions& options) {
    QStringList list = {QStringLiteral("norvak-monitord")};
    for (const char* arg : args)
        list << QString::fromStdString(WithPath(arg, path));
    return MonitorParseOptions(list, MonitorProgram::Service, "1", options);
}

// A settings file in a folder of its own for each test.
class LineConfig : public testing::Test {
protected:
    // Writes `text` to the test's file and returns its path.
    std::string Write(const QByteArray& text) {
        QFile file(m_path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(file.write(text), text.size());
        return m_path.toStdString();
    }

    QTemporaryDir m_dir;
    QString m_path = m_dir.filePath(QStringLiteral("modules.toml"));
};

struct LineCase {
    const char* name;
    const char* file; // null: no --config
    std::vector<const char*> args;
    const char* line; // as Describe gives it
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

const LineCase LINES[] = {
    // Without a file: one module per address, each with the command line's values.
    {"Defaults", nullptr, {}, "com=1 baud=9600 | 1 max=40 min=20"},
    {"OneAddressWithEverything",
     nullptr,
     {"--com", "3", "--baud", "19200", "--address", "7", "--max-temp", "55", "--min-free", "10",
      "--temp-deadband", "2", "--disk-deadband", "5", "--on-delay", "3", "--off-delay", "4"},
     "com=3 baud=19200 | 7 max=55 min=10 rules=2/5/3/4"},
    {"AddressList",
     nullptr,
     {"--address", "4,1-2", "--max-temp", "50", "--on-delay", "1"},
     "com=1 baud=9600 | 4 max=50 min=20 rules=0/0/1/0 | 1 max=50 min=20 rules=0/0/1/0 | 2 max=50 "
     "min=20 rules=0/0/1/0"},
    {"OneAddressOutsideTheLineIsKept",
     nullptr,
     {"--address", "0"},
     "com=1 baud=9600 | 0 max=40 min=20"},
    // A file: its top gives every module's defaults, a module's own value wins.
    {"FileMinimal", "[[module]]\naddress = 5\n", {}, "com=1 baud=9600 | 5 max=40 min=20"},
    {"FileDefaultsAndOverrides",
     "com = 2\nbaud = 19200\nmax_temp = 50\nmin_free = 10\ntemp_deadband = 3\n"
     "disk_deadband = 4\non_delay = 5\noff_delay = 6\n\n"
     "[[module]]\naddress = 5\nname = \"Kiln 2\"\nmax_temp = 60\ndisk_output = false\n\n"
     "[[module]]\naddress = 3\nmin_free = 30\non_delay = 0\n",
     {},
     "com=2 baud=19200 | 5 'Kiln 2' max=60 min=10 rules=3/4/5/6 no-disk-output | 3 max=50 "
     "min=30 rules=3/4/0/6"},
    {"FileDiskOutputAtTheTop",
     "disk_output = false\n[[module]]\naddress = 1\n[[module]]\naddress = 2\ndisk_output = true\n",
     {},
     "com=1 baud=9600 | 1 max=40 min=20 no-disk-output | 2 max=40 min=20"},
    {"FileModulesAsAnInlineArray",
     "module = [{ address = 9, name = \"a\" }, { address = 8 }]\n",
     {},
     "com=1 baud=9600 | 9 'a' max=40 min=20 | 8 max=40 min=20"},
    {"FileNameKeptAsWritten",
     "[[module]]\naddress = 1\nname = \"Ofen \\u00fc \\\"2\\\"\"\n",
     {},
     "com=1 baud=9600 | 1 'Ofen \u00fc \"2\"' max=40 min=20"},
    // The command line stands between a module's own values and the file's top.
    {"CommandLineOverTheTop",
     "com = 2\nbaud = 19200\nmax_temp = 50\non_delay = 5\n"
     "[[module]]\naddress = 1\n[[module]]\naddress = 2\nmax_temp = 70\non_delay = 7\n",
     {"--com", "4", "--baud", "9600", "--max-temp", "45", "--on-delay", "2"},
     "com=4 baud=9600 | 1 max=45 min=20 rules=0/0/2/0 | 2 max=70 min=20 rules=0/0/7/0"},
    {"CommandLineZeroIsGiven",
     "off_delay = 5\ntemp_deadband = 2\n[[module]]\naddress = 1\n",
     {"--off-delay", "0"},
     "com=1 baud=9600 | 1 max=40 min=20 rules=2/0/0/0"},
    {"CommandLineNotGivenLeavesTheTop",
     "min_free = 30\ndisk_deadband = 9\n[[module]]\naddress = 1\n",
     {"--on-delay", "1"},
     "com=1 baud=9600 | 1 max=40 min=30 rules=0/9/1/0"},
    // A deadband is checked against its module's own limit, wherever each came from.
    {"DeadbandAgainstTheModulesLimit",
     "[[module]]\naddress = 1\nmax_temp = 60\n",
     {"--temp-deadband", "45"},
     "com=1 baud=9600 | 1 max=60 min=20 rules=45/0/0/0"},
    {"DeadbandLargestAfterTheMerge",
     "min_free = 90\n[[module]]\naddress = 1\ndisk_deadband = 9\n",
     {},
     "com=1 baud=9600 | 1 max=40 min=90 rules=0/9/0/0"},
    {"FileLargestValues",
     "com = 4294967295\n[[module]]\naddress = 255\nmax_temp = 4294967295\non_delay = 86400\n"
     "off_delay = 86400\ntemp_deadband = 4294967294\nmin_free = 0\ndisk_deadband = 99\n",
     {},
     "com=4294967295 baud=9600 | 255 max=4294967295 min=0 rules=4294967294/99/86400/86400"},
    {"FileWithCommentsAndBom",
     "\xef\xbb\xbf# the kilns\n[[module]] # first\naddress = 0x05 # hex is TOML's\n",
     {},
     "com=1 baud=9600 | 5 max=40 min=20"},
};

class LineFromOptions : public LineConfig, public testing::WithParamInterface<LineCase> {};

TEST_P(LineFromOptions, GivesTheLine) {
    const LineCase& c = GetParam();
    std::vector<const char*> args = c.args;
    std::string path;
    if (c.file != nullptr) {
        path = Write(c.file);
        args.insert(args.begin(), {"--config", "FILE"});
    }
    MonitorOptions options;
    const MonitorParseOutcome outcome = ParseService(args, path, options);
    ASSERT_EQ(outcome.exitStatus, -1) << outcome.text;
    EXPECT_EQ(options.configFile, path);
    MonitorLineSettings line;
    line.modules.resize(1);
    std::string error = "untouched";
    ASSERT_TRUE(MonitorLineFromOptions(options, line, error)) << error;
    EXPECT_EQ(Describe(line), c.line);
}

INSTANTIATE_TEST_SUITE_P(Lines, LineFromOptions, testing::ValuesIn(LINES),
                         [](const testing::TestParamInfo<LineCase>& param) {
                             return std::string(param.param.name);
                         });

struct FileErrorCase {
    const char* name;
    const char* file;
    std::vector<const char*> args;
    const char* line; // the error line, "FILE" for the file's path
};

void PrintTo(const FileErrorCase& c, std::ostream* os) {
    *os << c.name;
}

const FileErrorCase FILE_ERRORS[] = {
    // What toml++ refuses, with its own words and place.
    {"NotToml",
     "[[module]]\naddress = \n",
     {},
     "norvak-monitord: FILE:2:11: Error while parsing key-value pair: expected value, saw "
     "'\\n'"},
    {"KeyTwice",
     "[[module]]\naddress = 1\naddress = 2\n",
     {},
     "norvak-monitord: FILE:3:11: Error while parsing key-value pair: cannot redefine existing "
     "integer 'address'"},
    {"NotUtf8",
     "[[module]]\naddress = 1\nname = \"\xff\"\n",
     {},
     "norvak-monitord: FILE:3:8: Encountered invalid utf-8 sequence"},
    // Where toml++ looks for blanks, characters U+00A1..U+0499 and others once led it into
    // undefined behaviour (a sanitizer build ends the test there).
    {"UnitAfterANumber",
     "[[module]]\naddress = 1\nmax_temp = 40 \u00b0C\n",
     {},
     "norvak-monitord: FILE:3:15: Error while parsing key-value pair: expected a comment or "
     "whitespace, saw '\u00b0'"},
    {"CombiningMarkWhereAKeyGoes",
     "[[module]]\naddress = 1\n\u0328\n",
     {},
     "norvak-monitord: FILE:3:1: Error while parsing root table: expected keys, tables, "
     "whitespace or comments, saw '\u0328'"},
    // Keys: each known where it stands.
    {"UnknownTopKey",
     "max_tmp = 40\n[[module]]\naddress = 1\n",
     {},
     "norvak-monitord: FILE:1:1: unknown key 'max_tmp'; the keys are com, baud, metrics_file, "
     "history, history_keep, max_temp, min_free, temp_deadband, disk_deadband, on_delay, "
     "off_delay, disk_output and the [[module]] tables"},
    // A key spelt as its option is not the key.
    {"KeySpeltAsTheOption",
     "[[module]]\naddress = 1\nmax-temp = 40\n",
     {},
     "norvak-monitord: FILE:3:1: unknown key 'max-temp' in a [[module]]; its keys are address, "
     "name, max_temp, min_free, temp_deadband, disk_deadband, on_delay, off_delay, disk_output"},
    {"MetricsFileNotAPath",
     "metrics_file = 5\n[[module]]\naddress = 1\n",
     {},
     "norvak-monitord: FILE:1:16: metrics_file needs a file path, not 5"},
    {"HistoryNotAPath",
     "history = true\n[[module]]\naddress = 1\n",
     {},
     "norvak-monitord: FILE:1:11: history needs a file path, not true"},
    {"HistoryKeptTooLong",
     "history_keep = 4000\n[[module]]\naddress = 1\n",
     {},
     "norvak-monitord: FILE:1:16: history_keep needs a number of days from 0 (keep all) to "
     "3650, not 4000"},
    {"UnknownModuleKey",
     "[[module]]\naddress = 1\n  adress = 2\n",
     {},
     "norvak-monitord: FILE:3:3: unknown key 'adress' in a [[module]]; its keys are address, "
     "name, max_temp, min_free, temp_deadband, disk_deadband, on_delay, off_delay, "
     "disk_output"},
    {"ComInAModule",
     "[[module]]\naddress = 1\ncom = 2\n",
     {},
     "norvak-monitord: FILE:3:1: unknown key 'com' in a [[module]]; ..."},
    {"TableInAModule",
     "[[module]]\naddress = 1\n[module.limits]\nmax_temp = 3\n",
     {},
     "norvak-monitord: FILE:3:9: unknown key 'limits' in a [[module]]; ..."},
    {"AddressAtTheTop",
     "address = 1\n",
     {},
     "norvak-monitord: FILE:1:1: address belongs in a [[module]] table"},
    {"NameAtTheTop",
     "name = \"x\"\n[[module]]\naddress = 1\n",
     {},
     "norvak-monitord: FILE:1:1: name belongs in a [[module]] table"},
    // Values: each by the rule of its option.
    {"NumberAsAString",
     "max_temp = \"40\"\n[[module]]\naddress = 1\n",
     {},
     "norvak-monitord: FILE:1:12: max_temp needs a whole number from 0 to 4294967295, not the "
     "string \"40\""},
    {"NumberNegative",
     "[[module]]\naddress = 1\nmin_free = -1\n",
     {},
     "norvak-monitord: FILE:3:12: min_free needs a whole number from 0 to 4294967295, not -1"},
    {"NumberTooLarge",
     "baud = 4294967296\n[[module]]\naddress = 1\n",
     {},
     "norvak-monitord: FILE:1:8: baud needs a whole number from 0 to 4294967295, not "
     "4294967296"},
    {"NumberAFraction",
     "[[module]]\naddress = 1\ntemp_deadband = 1.5\n",
     {},
     "norvak-monitord: FILE:3:17: temp_deadband needs a whole number from 0 to 4294967295, not "
     "1.5"},
    {"NumberABoolean",
     "com = true\n[[module]]\naddress = 1\n",
     {},
     "norvak-monitord: FILE:1:7: com needs a whole number from 0 to 4294967295, not true"},
    {"DelayBeyondADay",
     "on_delay = 86401\n[[module]]\naddress = 1\n",
     {},
     "norvak-monitord: FILE:1:12: on_delay needs a number of readings from 0 to 86400 (a day), "
     "not 86401"},
    {"DelayAnArray",
     "[[module]]\naddress = 1\noff_delay = [1]\n",
     {},
     "norvak-monitord: FILE:3:13: off_delay needs a number of readings from 0 to 86400 (a day), "
     "not an array"},
    {"DiskOutputNotABoolean",
     "[[module]]\naddress = 1\ndisk_output = \"yes\"\n",
     {},
     "norvak-monitord: FILE:3:15: disk_output needs true or false, not the string \"yes\""},
    {"NameNotAString",
     "[[module]]\naddress = 1\nname = 2026-01-03\n",
     {},
     "norvak-monitord: FILE:3:8: name needs a string, not a date"},
    {"ControlsInAStringAreEscaped",
     "max_temp = \"4\\u001b[2J\\n0\"\n[[module]]\naddress = 1\n",
     {},
     "norvak-monitord: FILE:1:12: max_temp needs a whole number from 0 to 4294967295, not the "
     "string \"4\\x1B[2J\\n0\""},
    // The modules: at least one, each with an address of its own.
    {"NoModule",
     "com = 1\n",
     {},
     "norvak-monitord: FILE: no [[module]] table; the file needs one for each module, with its "
     "address"},
    {"EmptyFile", "", {}, "norvak-monitord: FILE: no [[module]] table; ..."},
    {"EmptyModuleArray",
     "module = []\n",
     {},
     "norvak-monitord: FILE:1:10: no [[module]] table; the file needs one for each module, with "
     "its address"},
    {"ModuleAsATable",
     "[module]\naddress = 1\n",
     {},
     "norvak-monitord: FILE:1:1: module needs [[module]] tables, one for each module, not a "
     "table"},
    {"ModuleAsNumbers",
     "module = [1, 2]\n",
     {},
     "norvak-monitord: FILE:1:10: module needs [[module]] tables, one for each module, not an "
     "array"},
    {"AddressMissing",
     "[[module]]\naddress = 1\n\n[[module]]\nname = \"Kiln 2\"\n",
     {},
     "norvak-monitord: FILE:4:1: the [[module]] has no address; each needs one, a number from 1 "
     "to 255"},
    {"AddressTwice",
     "[[module]]\naddress = 5\n[[module]]\naddress = 6\n[[module]]\naddress   = 5\n",
     {},
     "norvak-monitord: FILE:6:13: address 5 is given to the module at line 1 already; each "
     "module needs its own"},
    {"AddressZero",
     "[[module]]\naddress = 0\n",
     {},
     "norvak-monitord: FILE:2:11: address needs a number from 1 to 255, not 0"},
    {"AddressBeyondTheLine",
     "module = [{address = 256}]\n",
     {},
     "norvak-monitord: FILE:1:22: address needs a number from 1 to 255, not 256"},
    // A deadband checked once the module's values are merged, at its [[module]].
    {"DeadbandAgainstTheModulesOwnLimit",
     "temp_deadband = 30\n[[module]]\naddress = 1\n[[module]]\naddress = 2\nmax_temp = 30\n",
     {},
     "norvak-monitord: FILE:4:1: module 2: temp_deadband needs a number from 0 to 29 with "
     "max_temp 30, not 30 (from the top of the file): once on, the alarm would go off only "
     "below 0 C"},
    {"DeadbandFromTheCommandLine",
     "[[module]]\naddress = 3\nmin_free = 95\n",
     {"--disk-deadband", "5"},
     "norvak-monitord: FILE:1:1: module 3: disk_deadband needs a number from 0 to 4 with "
     "min_free 95, not 5 (from the command line): once on, the alarm would go off only above "
     "100 % free"},
    {"DeadbandAgainstTheDefault",
     "[[module]]\naddress = 3\ntemp_deadband = 40\n",
     {},
     "norvak-monitord: FILE:1:1: module 3: temp_deadband needs a number from 0 to 39 with "
     "max_temp 40 (the default), not 40: once on, the alarm would go off only below 0 C"},
    {"DeadbandAgainstTheCommandLinesLimit",
     "disk_deadband = 20\n[[module]]\naddress = 3\n",
     {"--min-free", "80"},
     "norvak-monitord: FILE:2:1: module 3: disk_deadband needs a number from 0 to 19 with "
     "min_free 80 (from the command line), not 20 (from the top of the file): once on, the "
     "alarm would go off only above 100 % free"},
    // The command line's own values are checked as ever, before the file is read.
    {"CommandLineValueStillChecked",
     "[[module]]\naddress = 1\n",
     {"--on-delay", "x"},
     "norvak-monitord: --on-delay needs a number of readings from 0 to 86400 (a day), not 'x'"},
    {"WithAddress",
     "[[module]]\naddress = 1\n",
     {"--address", "2"},
     "norvak-monitord: --config and --address exclude each other: the file gives each module "
     "its address"},
};

class BadLineFile : public LineConfig, public testing::WithParamInterface<FileErrorCase> {};

TEST_P(BadLineFile, OneLineWithItsPlaceAndStatusTwo) {
    const FileErrorCase& c = GetParam();
    const std::string path = Write(c.file);
    std::vector<const char*> args = {"--config", "FILE"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    MonitorOptions options;
    options.comPort = 99;
    ExpectOneErrorLine(ParseService(args, path, options), WithPath(c.line, path));
    EXPECT_EQ(options.comPort, 99u) << "a bad file leaves the options alone";
}

INSTANTIATE_TEST_SUITE_P(Files, BadLineFile, testing::ValuesIn(FILE_ERRORS),
                         [](const testing::TestParamInfo<FileErrorCase>& param) {
                             return std::string(param.param.name);
                         });

// A file that cannot be read at all is named with the option and the reason.
TEST_F(LineConfig, AFileThatCannotBeReadIsOneLine) {
    MonitorOptions options;
    const std::string dir = m_dir.path().toStdString();
    // The system's own words for a missing file.
#ifdef _WIN32
    const std::string missing = "File not found.";
#else
    const std::string missing = "No such file or directory";
#endif
    struct {
        std::string path;
        std::string line;
    } const cases[] = {
        {dir + "/absent.toml",
         "norvak-monitord: --config " + dir + "/absent.toml: cannot be read: " + missing + "\n"},
        {dir, "norvak-monitord: --config " + dir + ": cannot be read: it is a directory\n"},
        {Write(QByteArray(1024 * 1024 + 1, '#')),
         "norvak-monitord: --config " + m_path.toStdString() +
             ": larger than 1 MiB, which no settings file is\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const MonitorParseOutcome outcome = ParseService({"--config", "FILE"}, c.path, options);
        EXPECT_EQ(outcome.exitStatus, MONITOR_USAGE_EXIT);
        EXPECT_EQ(outcome.text, c.line);
    }
    // A file of comments just below the bound is read (and has no module).
    const std::string path = Write(QByteArray(1024 * 1024, '#'));
    EXPECT_EQ(ParseService({"--config", "FILE"}, path, options).text,
              "norvak-monitord: " + path +
                  ": no [[module]] table; the file needs one for each module, with its "
                  "address\n");
}

#ifdef NORVAK_SOURCE_DIR
// The example the package installs is a file the service takes, and says what its comments
// say.
// The metrics file may be named in the settings file; --metrics-file given on the command line
// wins, as --com and --baud do.
TEST_F(LineConfig, TheFilesMetricsFileUnlessTheCommandLineNamesOne) {
    const std::string path = Write("metrics_file = \"/run/norvak-monitord/kilns.prom\"\n"
                                   "[[module]]\naddress = 1\n");
    MonitorOptions options;
    ASSERT_EQ(ParseService({"--config", "FILE"}, path, options).exitStatus, -1);
    EXPECT_EQ(options.metricsFile, "/run/norvak-monitord/kilns.prom");
    MonitorOptions given;
    ASSERT_EQ(
        ParseService({"--config", "FILE", "--metrics-file", "/tmp/x.prom"}, path, given).exitStatus,
        -1);
    EXPECT_EQ(given.metricsFile, "/tmp/x.prom");
}

// So may the history file and its days, each given on the command line winning.
TEST_F(LineConfig, TheFilesHistoryUnlessTheCommandLineNamesOne) {
    const std::string path = Write("history = \"/var/log/norvak/kilns.csv\"\nhistory_keep = 7\n"
                                   "[[module]]\naddress = 1\n");
    MonitorOptions options;
    ASSERT_EQ(ParseService({"--config", "FILE"}, path, options).exitStatus, -1);
    EXPECT_EQ(options.historyFile, "/var/log/norvak/kilns.csv");
    EXPECT_EQ(MonitorHistoryKeepDays(options), 7u);
    MonitorOptions given;
    ASSERT_EQ(ParseService({"--config", "FILE", "--history", "/tmp/x.csv", "--history-keep", "0"},
                           path, given)
                  .exitStatus,
              -1);
    EXPECT_EQ(given.historyFile, "/tmp/x.csv");
    EXPECT_EQ(MonitorHistoryKeepDays(given), 0u);
}

TEST(LineFromOptionsAlone, TheExampleFileIsALine) {
    MonitorOptions options;
    const std::string path = NORVAK_SOURCE_DIR "/packaging/norvak-monitord.toml";
    ASSERT_EQ(ParseService({"--config", "FILE"}, path, options).exitStatus, -1);
    MonitorLineSettings line;
    std::string error;
    ASSERT_TRUE(MonitorLineFromOptions(options, line, error)) << error;
    EXPECT_EQ(Describe(line), "com=1 baud=9600 | 1 'Kiln 1' max=40 min=20 | 2 'Kiln 2' max=60 "
                              "min=20 rules=2/0/3/0 | 5 'Store room' max=40 min=20 "
                              "no-disk-output");
}
#endif

// With one module and no file the line is the record the options always made: the lead's
// single-module run stays as it was.
TEST(LineFromOptionsAlone, OneAddressIsTheRecordTheOptionsMake) {
    const std::vector<std::vector<const char*>> commandLines = {
        {},
        {"--address", "7", "--com", "2", "--baud", "115200"},
        {"--max-temp", "0", "--min-free", "99", "--off-delay", "86400"},
        {"--temp-deadband", "39", "--disk-deadband", "79", "--on-delay", "1"},
    };
    for (const std::vector<const char*>& args : commandLines) {
        MonitorOptions options;
        ASSERT_EQ(ParseService(args, "", options).exitStatus, -1);
        CMonitorRecord rec;
        MonitorSetDefaults(rec);
        MonitorApplyOptions(options, rec);
        MonitorLineSettings line;
        std::string error;
        ASSERT_TRUE(MonitorLineFromOptions(options, line, error)) << error;
        EXPECT_EQ(line.comPort, rec.m_nComPort);
        EXPECT_EQ(line.baud, rec.m_nBaud);
        ASSERT_EQ(line.modules.size(), 1u);
        const MonitorModuleSettings& m = line.modules[0];
        EXPECT_EQ(m.address, rec.m_nAddress);
        EXPECT_EQ(m.name, "");
        EXPECT_EQ(m.maxTemp, rec.m_nMaxTemp);
        EXPECT_EQ(m.minFreePct, rec.m_dwMinFreeDiskPct);
        EXPECT_EQ(std::memcmp(&m.rules, &options.alarmRules, sizeof m.rules), 0);
        EXPECT_TRUE(m.diskOutput);
    }
}

// Options made by hand, not by the parse: every rule they hold counts, and a deadband with no
// point to go off at is refused as the parse refuses it.
TEST(LineFromOptionsAlone, OptionsMadeByHand) {
    MonitorOptions options;
    options.address = 9;
    options.alarmRules.onDelay = 4;
    MonitorLineSettings line;
    std::string error;
    ASSERT_TRUE(MonitorLineFromOptions(options, line, error)) << error;
    EXPECT_EQ(Describe(line), "com=1 baud=9600 | 9 max=40 min=20 rules=0/0/4/0");

    options.maxTemp = 10;
    options.alarmRules.tempDeadband = 10;
    const std::string before = Describe(line);
    EXPECT_FALSE(MonitorLineFromOptions(options, line, error));
    EXPECT_EQ(error, "module 9: temp_deadband needs a number from 0 to 9 with max_temp 10 (from "
                     "the command line), not 10 (from the command line): once on, the alarm "
                     "would go off only below 0 C");
    EXPECT_EQ(Describe(line), before) << "a refused line leaves `line` alone";
}

} // namespace
