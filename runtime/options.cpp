// The shared command line, read with QCommandLineParser.
#include "runtime/options.h"

#include "runtime/escape.h"
#include "runtime/history.h"
#include "runtime/lineconfig.h"
#include "runtime/metrics.h"
#include "runtime/optionrules.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>

namespace {

// One option of either program; its help line is `description`.
struct MonitorOptionRow {
    const char* name;
    const char* valueName; // null: a switch without a value
    // An option whose flag is false is not registered for that program, so typing it there gives
    // the unknown option error.
    bool dialog;
    bool service;
    const char* description;
};

const MonitorOptionRow OPTION_ROWS[] = {
    {"com", "N", true, true, "COM port number (default 1)"},
    {"baud", "N", true, true, "baud rate (default 9600)"},
    {"address", "LIST", true, true,
     "the modules' addresses, each from 1 to 255: N, N-M or a list such as 1,3,5-8 (default "
     "1)"},
    {"config", "FILE", true, true,
     "read the modules and their settings from the TOML file FILE (not with --address)"},
    {"max-temp", "N", true, true, "temperature alarm limit in degrees Celsius (default 40)"},
    {"min-free", "N", true, true, "free disk space alarm limit in percent (default 20)"},
    {"temp-deadband", "N", true, true,
     "once on, the temperature alarm goes off only below the maximum - N (default 0)"},
    {"disk-deadband", "N", true, true,
     "once on, the disk alarm goes off only above the minimum + N (default 0)"},
    {"on-delay", "S", true, true,
     "an alarm goes on only when its condition still holds S readings (one a second) later "
     "(default 0)"},
    {"off-delay", "S", true, true,
     "an alarm goes off only when the end of its condition still holds S readings later "
     "(default 0)"},
    {"metrics-file", "PATH", true, true, "write the readings to PATH after every reading"},
    {"history", "PATH", true, true,
     "append a row for every reading to the CSV file PATH, renamed to PATH.YYYY-MM-DD at "
     "local midnight"},
    {"history-keep", "DAYS", true, true,
     "remove the rotated history files older than DAYS days; 0 keeps all (default 30)"},
    {"start", nullptr, true, false, "press Active once the dialog is shown"},
    {"tray", nullptr, true, false,
     "closing the window keeps the program in the system tray; the tray's Exit ends it"},
    {"log-readings", nullptr, false, true, "log every healthy reading too"},
#ifdef _WIN32
    {"install-service", nullptr, false, true,
     "register the service norvak-monitord (automatic start, as Local Service) with the other "
     "options given here; needs an administrator; does not start it"},
    {"uninstall-service", nullptr, false, true, "stop and remove the service norvak-monitord"},
#endif
};

// The presets beside the address, by option name.
struct MonitorPresetRow {
    const char* name;
    // A member pointer, so that one loop in ReadValues can fill all the presets.
    std::optional<std::uint32_t> MonitorOptions::*preset;
};

const MonitorPresetRow PRESET_ROWS[] = {
    {"com", &MonitorOptions::comPort},
    {"baud", &MonitorOptions::baud},
    {"max-temp", &MonitorOptions::maxTemp},
    {"min-free", &MonitorOptions::minFreeDiskPct},
};

// The alarm rules, by option name, with the largest value each takes (a deadband's bound
// depends on its limit as well, see DeadbandError).
struct MonitorRuleRow {
    const char* name;
    std::uint32_t MonitorAlarmRules::*rule;
    bool MonitorRulesGiven::*given;
    std::uint32_t max;
    const char* accepts;
};

const MonitorRuleRow RULE_ROWS[] = {
    {"temp-deadband", &MonitorAlarmRules::tempDeadband, &MonitorRulesGiven::tempDeadband,
     UINT32_MAX, MONITOR_NUMBER_RULE},
    {"disk-deadband", &MonitorAlarmRules::diskDeadband, &MonitorRulesGiven::diskDeadband,
     UINT32_MAX, MONITOR_NUMBER_RULE},
    {"on-delay", &MonitorAlarmRules::onDelay, &MonitorRulesGiven::onDelay,
     MONITOR_MAX_DELAY_READINGS, MONITOR_DELAY_RULE},
    {"off-delay", &MonitorAlarmRules::offDelay, &MonitorRulesGiven::offDelay,
     MONITOR_MAX_DELAY_READINGS, MONITOR_DELAY_RULE},
};

// What the service's --address takes.
const char ADDRESS_LIST_RULE[] = "addresses from 1 to 255 as N, N-M or a list such as 1,3,5-8";

// QApplication's own options, which it takes out of the command line itself; the dialog lets
// them through without showing them in its help.
const char* const QT_VALUE_OPTIONS[] = {
    "platform",    "platformpluginpath", "platformtheme",
    "plugin",      "qmljsdebugger",      "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",
    "display",     "geometry",           "style",
    "stylesheet",
};
const char* const QT_SWITCHES[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// What the help says above and below Qt's list of the options.
const char DIALOG_ABOUT[] =
    "Monitors a Norvak I/O module on a serial port, or several on one line: its\n"
    "temperature and the free share of the system drive, with two alarm outputs.";
const char DIALOG_NOTES[] =
    "Each N is a whole number from 0 to 4294967295, as in the dialog's fields; each S\n"
    "a number of readings from 0 to 86400 (a day). A deadband leaves its alarm a\n"
    "point to go off at: --temp-deadband below --max-temp, --min-free plus\n"
    "--disk-deadband below 100. Without options the dialog shows the defaults and\n"
    "every reading decides the alarms. Qt's own options (-platform NAME, -style\n"
    "NAME, ...) are also accepted.\n";
const char SERVICE_ABOUT[] =
    "Monitors a Norvak I/O module on a serial port without a window: its temperature\n"
    "and the free share of the system drive, with two alarm outputs. The run starts\n"
    "at once; %s stops it.\n"
    "%s";
const char SERVICE_NOTES[] =
    "Each N is a whole number from 0 to 4294967295; each S a number of readings from\n"
    "0 to 86400 (a day). A deadband leaves its alarm a point to go off at:\n"
    "--temp-deadband below --max-temp, --min-free plus --disk-deadband below 100.\n"
    "A LIST names each module once, read in its order; one address alone is an N,\n"
    "and the start refuses one outside 1 to 255 (code 102), as the dialog's does.\n"
    "In FILE each [[module]] table has an address (1 to 255) and may set name and\n"
    "the keys max_temp, min_free, temp_deadband, disk_deadband, on_delay, off_delay\n"
    "and disk_output (true or false: output 1 follows the disk alarm). A module's\n"
    "own value wins, then the option given here, then the same key at the file's\n"
    "top, then the default. The file's top may also set com, baud, metrics_file,\n"
    "history and history_keep; --com, --baud, --metrics-file, --history and\n"
    "--history-keep given here win over them.\n";

// The help's last lines, and what stops the service, on this system.
#ifdef _WIN32
const char DEVICE_HELP[] =
    "COM port n is the device in the environment variable NORVAK_COM<n>, else\n"
    "COM<n>.\n";
const char STOP_REQUESTS[] = "Ctrl+C or Ctrl+Break";
const char LOG_HELP[] =
    "Events are logged to the console, one a line; start errors end the program with\n"
    "status 1. Started by the service manager, it runs as the service\n"
    "norvak-monitord, logs to the Windows Event Log (Application log, source\n"
    "norvak-monitord) and is stopped by the service manager.\n";
#else
const char DEVICE_HELP[] =
    "COM port n is the device in the environment variable NORVAK_COM<n>, else\n"
    "/dev/ttyS<n-1>.\n";
const char STOP_REQUESTS[] = "SIGTERM, SIGINT or SIGHUP";
const char LOG_HELP[] =
    "Events are logged to standard output, one a line: with journald's priority\n"
    "prefixes under systemd, with a time stamp and a level word on a terminal; start\n"
    "errors go to standard error and end the program with status 1.\n";
#endif

const char* ProgramName(MonitorProgram program) {
    return program == MonitorProgram::Dialog ? "norvak-monitor" : "norvak-monitord";
}

bool Offered(const MonitorOptionRow& row, MonitorProgram program) {
    return program == MonitorProgram::Dialog ? row.dialog : row.service;
}

// `name` comes without dashes. Null for an option of the other program, and also for help, version
// and Qt's own options, which are not in the table.
const MonitorOptionRow* FindRow(const QString& name, MonitorProgram program) {
    for (const MonitorOptionRow& row : OPTION_ROWS) {
        if (Offered(row, program) && name == QLatin1String(row.name))
            return &row;
    }
    return nullptr;
}

// The options this program takes, for an error line.
std::string OptionList(MonitorProgram program) {
    std::string list;
    for (const MonitorOptionRow& row : OPTION_ROWS) {
        if (!Offered(row, program))
            continue;
        // Each entry ends in a comma and a space, so the fixed tail closes the list without a
        // special last case: "--com N, --baud N, " and so on up to "--help, --version".
        list += std::string("--") + row.name;
        if (row.valueName != nullptr)
            list += std::string(" ") + row.valueName;
        list += ", ";
    }
    return list + "--help, --version";
}

// What option `row` takes, as the end of "--name needs ...".
std::string Accepts(const MonitorOptionRow& row) {
    const std::string value = row.valueName != nullptr ? row.valueName : "";
    if (value == "LIST")
        return ADDRESS_LIST_RULE;
    return value == "PATH" || value == "FILE" ? "a file path"
           : value == "S"                     ? MONITOR_DELAY_RULE
           : value == "DAYS"                  ? MONITOR_HISTORY_KEEP_RULE
                                              : MONITOR_NUMBER_RULE;
}

// `value` as an error line quotes it, control characters written out.
std::string Echoed(const QString& value) {
    return EscapeControls(value.toStdString());
}

// `line` comes without the program's name and without a line break; both are added here.
MonitorParseOutcome Error(MonitorProgram program, const std::string& line) {
    return {MONITOR_USAGE_EXIT, std::string(ProgramName(program)) + ": " + line + "\n"};
}

// Option `name` as the user typed it, dashes and all.
std::string AsTyped(const QStringList& args, const QString& name) {
    for (const QString& arg : args) {
        // For the name baud and the argument -baud=x this leaves -baud: one dash, then a rest
        // equal to the name, so -baud is what the error line quotes. The first match wins when an
        // option is typed twice.
        QString bare = arg.section(QLatin1Char('='), 0, 0);
        const QString dashes =
            bare.startsWith(QLatin1String("--")) ? QStringLiteral("--") : QStringLiteral("-");
        // Without the test for a dash, a plain argument such as xbaud would lose its first letter
        // and pass for baud.
        if (bare.startsWith(QLatin1Char('-')) && bare.mid(dashes.size()) == name)
            return Echoed(bare);
    }
    return (name.size() == 1 ? "-" : "--") + Echoed(name);
}

// Qt's parse error, told as one line that names the option and what it accepts.
MonitorParseOutcome ParseError(const QCommandLineParser& parser, const QStringList& args,
                               MonitorProgram program) {
    // With several unknown options only the first is reported.
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        return Error(program, "unknown option '" + AsTyped(args, unknown.first()) +
                                  "'; the options are " + OptionList(program));
    }
    // The other errors quote the option: a value missing, or one given to a switch.
    const QRegularExpressionMatch quoted =
        QRegularExpression(QStringLiteral("'-*([^'=]*)")).match(parser.errorText());
    // The pattern skips leading dashes and stops at an equals sign or the closing quote, so
    // '--baud=7' and 'baud' both give baud.
    if (quoted.hasMatch()) {
        const QString name = quoted.captured(1);
        if (const MonitorOptionRow* row = FindRow(name, program)) {
            // The row tells which error it was: an option with a value can fail here only by
            // lacking it, a switch only by being given one.
            if (row->valueName != nullptr)
                return Error(program, AsTyped(args, name) + " needs " + Accepts(*row));
            return Error(program, AsTyped(args, name) + " takes no value");
        }
        // These are registered outside OPTION_ROWS, so FindRow does not know them.
        if (name == QLatin1String("help") || name == QLatin1String("h") ||
            name == QLatin1String("version") || name == QLatin1String("v"))
            return Error(program, AsTyped(args, name) + " takes no value");
    }
    // Qt's own wording is the last resort, for example when -platform stands at the end of the
    // dialog's command line without its value.
    return Error(program, Echoed(parser.errorText()));
}

// Why a deadband leaves its alarm, once on, no reading to go off at, against the limit given
// or its default; empty when both have one. A limit the dialog's field changes later is not
// checked again: the alarm then stays on longer, never goes off sooner.
std::string DeadbandError(const QCommandLineParser& parser, const MonitorOptions& parsed) {
    CMonitorRecord defaults;
    MonitorSetDefaults(defaults);
    const struct {
        MonitorDeadband which;
        const char* deadband;
        std::uint32_t value;
        const char* limitName;
        std::uint32_t limit;
    } checks[] = {
        {MonitorDeadband::Temp, "temp-deadband", parsed.alarmRules.tempDeadband, "max-temp",
         parsed.maxTemp.value_or(defaults.m_nMaxTemp)},
        {MonitorDeadband::Disk, "disk-deadband", parsed.alarmRules.diskDeadband, "min-free",
         parsed.minFreeDiskPct.value_or(defaults.m_dwMinFreeDiskPct)},
    };
    for (const auto& c : checks) {
        if (!parser.isSet(QString::fromLatin1(c.deadband)))
            continue;
        const MonitorDeadbandWords words{
            "--", parser.isSet(QString::fromLatin1(c.limitName)) ? "" : " (the default)",
            "'" + Echoed(parser.values(QString::fromLatin1(c.deadband)).last()) + "'"};
        std::string error = MonitorDeadbandError(c.which, c.value, c.limit, words);
        if (!error.empty())
            return error;
    }
    return {};
}

// Item `item` of an address list, N or N-M, into `first` and `last`; false when it is neither.
bool ParseAddressItem(const std::string& item, std::uint32_t& first, std::uint32_t& last) {
    const std::size_t dash = item.find('-');
    if (!MonitorParseNumber(item.substr(0, dash), first))
        return false;
    last = first;
    return dash == std::string::npos || MonitorParseNumber(item.substr(dash + 1), last);
}

bool IsAddress(std::uint32_t value) {
    return value >= 1 && value <= MONITOR_MAX_ADDRESS;
}

// The addresses of `text` (N, N-M or a comma list of them, each of 1..255 once, so never more
// than 255) in its order into `addresses`; the error line without the program's name, or
// empty.
std::string ParseAddressList(const std::string& text, std::vector<std::uint32_t>& addresses) {
    bool seen[MONITOR_MAX_ADDRESS + 1] = {};
    std::vector<std::uint32_t> found;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        start = comma + 1;
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        if (!ParseAddressItem(item, first, last) || !IsAddress(first) || !IsAddress(last))
            return std::string("--address needs ") + ADDRESS_LIST_RULE + ", not '" +
                   EscapeControls(item) + "'" +
                   (item == text ? "" : " in '" + EscapeControls(text) + "'");
        if (first > last)
            return "--address needs a range from its lower address to its higher (" +
                   std::to_string(last) + "-" + std::to_string(first) + "), not '" +
                   EscapeControls(item) + "'";
        for (std::uint32_t address = first; address <= last; ++address) {
            if (seen[address])
                return "--address names " + std::to_string(address) + " twice in '" +
                       EscapeControls(text) + "'";
            seen[address] = true;
            found.push_back(address);
        }
    }
    addresses = found;
    return {};
}

// Reads --address into `parsed`: one N by the N rule, as the dialog's field takes it, or a list
// of several. Every value is checked; the last one counts.
std::string ReadAddresses(const QCommandLineParser& parser, MonitorOptions& parsed) {
    for (const QString& value : parser.values(QStringLiteral("address"))) {
        const std::string text = value.toStdString();
        std::uint32_t one = 0;
        std::vector<std::uint32_t> list;
        if (MonitorParseNumber(text, one)) {
            list = {one};
        } else {
            std::string error = ParseAddressList(text, list);
            if (!error.empty())
                return error;
        }
        parsed.addresses = list;
        parsed.address = list.front();
    }
    return {};
}

// Reads every number and path option of `parser` into `parsed`; the error line without the
// program's name, or empty. Every value given is checked; the last one counts.
std::string ReadValues(const QCommandLineParser& parser, MonitorOptions& parsed) {
    auto number = [&parser](const char* name, std::uint32_t& to, std::uint32_t max = UINT32_MAX,
                            const char* accepts = MONITOR_NUMBER_RULE) -> std::string {
        for (const QString& text : parser.values(QString::fromLatin1(name))) {
            if (!MonitorParseNumber(text.toStdString(), to) || to > max)
                return std::string("--") + name + " needs " + accepts + ", not '" + Echoed(text) +
                       "'";
        }
        return {};
    };
    for (const MonitorPresetRow& row : PRESET_ROWS) {
        if (!parser.isSet(QString::fromLatin1(row.name)))
            continue;
        std::uint32_t value = 0;
        const std::string error = number(row.name, value);
        if (!error.empty())
            return error;
        parsed.*row.preset = value;
    }
    const std::string addressError = ReadAddresses(parser, parsed);
    if (!addressError.empty())
        return addressError;
    for (const MonitorRuleRow& row : RULE_ROWS) {
        const std::string error =
            number(row.name, parsed.alarmRules.*row.rule, row.max, row.accepts);
        if (!error.empty())
            return error;
        parsed.rulesGiven.*row.given = parser.isSet(QString::fromLatin1(row.name));
    }
    const struct {
        const char* name;
        std::string MonitorOptions::*path;
    } paths[] = {{"metrics-file", &MonitorOptions::metricsFile},
                 {"history", &MonitorOptions::historyFile},
                 {"config", &MonitorOptions::configFile}};
    for (const auto& p : paths) {
        for (const QString& path : parser.values(QString::fromLatin1(p.name))) {
            if (path.isEmpty())
                return std::string("--") + p.name + " needs a file path, not ''";
            parsed.*p.path = path.toStdString();
        }
    }
    if (parser.isSet(QStringLiteral("history-keep"))) {
        std::uint32_t days = 0;
        const std::string error =
            number("history-keep", days, MONITOR_MAX_HISTORY_KEEP_DAYS, MONITOR_HISTORY_KEEP_RULE);
        if (!error.empty())
            return error;
        parsed.historyKeepDays = days;
    }
    // With a file, each module's limits are known only once the file is read.
    return parsed.configFile.empty() ? DeadbandError(parser, parsed) : std::string();
}

// Reads the settings file of --config, if given, into `parsed`, and checks every module's
// settings with the command line laid over them; the error line, or empty.
std::string ReadLineFile([[maybe_unused]] const QCommandLineParser& parser,
                         [[maybe_unused]] MonitorProgram program, MonitorOptions& parsed) {
    if (parsed.configFile.empty())
        return {};
    if (parsed.address)
        return "--config and --address exclude each other: the file gives each module its "
               "address";
#ifdef _WIN32
    // The service starts in the system folder: a relative path would be read from there.
    // Only the service has the option: asking the dialog's parser of it would warn.
    if (program == MonitorProgram::Service && parser.isSet(QStringLiteral("install-service")) &&
        QDir::isRelativePath(QString::fromStdString(parsed.configFile)))
        return "--config " + EscapeControls(parsed.configFile) +
               ": the service needs a full path (C:\\...)";
#endif
    MonitorLineFile file;
    std::string error;
    if (!MonitorReadLineFile(parsed.configFile, file, error))
        return error;
    parsed.lineFile = file;
    if (parsed.metricsFile.empty() && file.metricsFile)
        parsed.metricsFile = *file.metricsFile;
    if (parsed.historyFile.empty() && file.historyFile)
        parsed.historyFile = *file.historyFile;
    if (!parsed.historyKeepDays && file.historyKeepDays)
        parsed.historyKeepDays = *file.historyKeepDays;
    MonitorLineSettings line;
    if (!MonitorLineFromOptions(parsed, line, error))
        return error;
    return {};
}

// The help: Qt's own text of the options the parser holds, between what the program does and
// the notes on the values and the devices.
std::string HelpText(QCommandLineParser& parser, MonitorProgram program) {
    if (program == MonitorProgram::Dialog) {
        parser.setApplicationDescription(QString::fromUtf8(DIALOG_ABOUT));
    } else {
        // Always large enough: each sizeof counts a terminating null, and the two %s are replaced,
        // not kept. The three texts must stay arrays, since sizeof of a pointer would not give
        // their length.
        char about[sizeof SERVICE_ABOUT + sizeof STOP_REQUESTS + sizeof LOG_HELP];
        std::snprintf(about, sizeof about, SERVICE_ABOUT, STOP_REQUESTS, LOG_HELP);
        QString text = QString::fromUtf8(about);
        // The character cut is the line break that ends LOG_HELP, so that text must keep one on
        // either system.
        text.chop(1); // Qt puts the blank line before the options itself
        parser.setApplicationDescription(text);
    }
    // The description has to be set before this call, as Qt builds it into the text. What comes
    // before the first line break is then replaced, and the break itself is kept.
    QString help = parser.helpText();
    // Qt names the running executable there, or none before the application object exists.
    help = QStringLiteral("Usage: %1 [options]").arg(QString::fromLatin1(ProgramName(program))) +
           help.mid(help.indexOf(QLatin1Char('\n')));
    const char* notes = program == MonitorProgram::Dialog ? DIALOG_NOTES : SERVICE_NOTES;
    return help.toStdString() + notes + DEVICE_HELP;
}

// The part after "--<option>=" (or one dash) of `arg`, when it is written so.
std::optional<QByteArray> InlineValue(const QByteArray& arg, const char* option) {
    for (const QByteArray& prefix :
         {"--" + QByteArray(option) + "=", "-" + QByteArray(option) + "="}) {
        if (arg.startsWith(prefix))
            return arg.mid(prefix.size());
    }
    return std::nullopt;
}

// The bytes of the value `path` of --<option> as argv gave them, when Qt's decoding of file
// names does not give them back (not UTF-8 on Linux); empty when it does.
std::string UndecodablePath(int argc, char** argv, const char* option, const std::string& path) {
    if (path.empty())
        return {};
    for (int i = 1; i < argc; ++i) {
        const QByteArray raw(argv[i]);
        if (QFile::encodeName(QFile::decodeName(raw)) == raw)
            continue;
        const std::optional<QByteArray> value = InlineValue(raw, option);
        const QByteArray given = value ? *value : raw;
        if (QFile::decodeName(given).toStdString() == path)
            return given.toStdString();
    }
    return {};
}

} // namespace

MonitorParseOutcome MonitorParseOptions(const QStringList& args, MonitorProgram program,
                                        const char* version, MonitorOptions& options) {
    QCommandLineParser parser;
    // Qt's own options are single-dash words (-platform); ours take one dash or two.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const MonitorOptionRow& row : OPTION_ROWS) {
        if (!Offered(row, program))
            continue;
        const QString name = QString::fromLatin1(row.name);
        const QString description = QString::fromUtf8(row.description);
        if (row.valueName != nullptr)
            parser.addOption(
                QCommandLineOption(name, description, QString::fromLatin1(row.valueName)));
        else
            parser.addOption(QCommandLineOption(name, description));
    }
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("this text")));
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                        QStringLiteral("the program's name and version")));
    if (program == MonitorProgram::Dialog) {
        for (const char* name : QT_VALUE_OPTIONS) {
            QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("x"));
            option.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(option);
        }
        for (const char* name : QT_SWITCHES) {
            QCommandLineOption option(QString::fromLatin1(name));
            option.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(option);
        }
    }

    if (!parser.parse(args))
        return ParseError(parser, args, program);
    // Every error comes before the help and the version: a stray argument or a bad value is
    // an error whatever else the command line holds.
    if (!parser.positionalArguments().isEmpty()) {
        return Error(program, "unexpected argument '" +
                                  Echoed(parser.positionalArguments().first()) +
                                  "'; the program takes options only (see --help)");
    }

    MonitorOptions parsed;
    std::string valueError = ReadValues(parser, parsed);
    if (valueError.empty())
        valueError = ReadLineFile(parser, program, parsed);
    if (!valueError.empty())
        return Error(program, valueError);

    if (parser.isSet(QStringLiteral("help")))
        return {0, HelpText(parser, program)};
    if (parser.isSet(QStringLiteral("version")))
        return {0, std::string(ProgramName(program)) + " " + version + "\n"};

    if (program == MonitorProgram::Dialog) {
        parsed.start = parser.isSet(QStringLiteral("start"));
        parsed.tray = parser.isSet(QStringLiteral("tray"));
    } else
        parsed.logReadings = parser.isSet(QStringLiteral("log-readings"));
#ifdef _WIN32
    // The service's registration, Windows only.
    if (program == MonitorProgram::Service) {
        parsed.installService = parser.isSet(QStringLiteral("install-service"));
        parsed.uninstallService = parser.isSet(QStringLiteral("uninstall-service"));
        if (parsed.installService && parsed.uninstallService)
            return Error(program, "--install-service and --uninstall-service exclude each other");
        if (parsed.uninstallService && args.size() > 2)
            return Error(program, "--uninstall-service takes no other options");
    }
#endif
    options = parsed;
    return {};
}

int MonitorHandleCommandLine(int argc, char** argv, MonitorProgram program, const char* version,
                             MonitorOptions& options) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.isEmpty())
        args << QString::fromLatin1(ProgramName(program));
    MonitorParseOutcome outcome = MonitorParseOptions(args, program, version, options);
    // Qt names a file by text: a path that is no text would be written under another name
    // (each bad byte as U+FFFD), so it is refused rather than changed.
    const struct {
        const char* option;
        const std::string& path;
    } files[] = {{"metrics-file", options.metricsFile}, {"history", options.historyFile}};
    for (const auto& file : files) {
        const std::string undecodable =
            outcome.exitStatus < 0 ? UndecodablePath(argc, argv, file.option, file.path) : "";
        if (!undecodable.empty())
            outcome =
                Error(program, EscapeControls(std::string("--") + file.option + " " + undecodable +
                                              ": the path is not valid UTF-8; no file can "
                                              "be written under that name"));
    }
    if (outcome.exitStatus < 0)
        return -1;
    std::FILE* stream = outcome.exitStatus == 0 ? stdout : stderr;
    std::fputs(outcome.text.c_str(), stream);
    std::fflush(stream);
    return outcome.exitStatus;
}

namespace {

// The start's line for `path` of `option` that `check` refuses; empty when none is asked for
// or it is accepted.
std::string FileOptionError(const char* program, const char* option, const std::string& path,
                            bool (*check)(const std::string&, std::string&)) {
    std::string reason;
    if (path.empty() || check(path, reason))
        return {};
    // The path and the reasons quoting it are the user's bytes: one line, no forged prefix.
    return EscapeControls(std::string(program) + ": " + option + " " + path + ": " + reason);
}

} // namespace

std::string MonitorFileOptionsError(const char* program, const MonitorOptions& options) {
    std::string error =
        FileOptionError(program, "--metrics-file", options.metricsFile, MetricsCheckPath);
    return error.empty()
               ? FileOptionError(program, "--history", options.historyFile, HistoryCheckPath)
               : error;
}

std::uint32_t MonitorHistoryKeepDays(const MonitorOptions& options) {
    return options.historyKeepDays.value_or(HISTORY_DEFAULT_KEEP_DAYS);
}

// Presence counts, not the value: --max-temp 0 writes a limit of 0. The alarm rules, the metrics
// file and the switches are not passed on here.
void MonitorApplyOptions(const MonitorOptions& options, CMonitorRecord& rec) {
    if (options.comPort)
        rec.m_nComPort = *options.comPort;
    if (options.baud)
        rec.m_nBaud = *options.baud;
    if (options.address)
        rec.m_nAddress = *options.address;
    if (options.maxTemp)
        rec.m_nMaxTemp = *options.maxTemp;
    if (options.minFreeDiskPct)
        rec.m_dwMinFreeDiskPct = *options.minFreeDiskPct;
}
