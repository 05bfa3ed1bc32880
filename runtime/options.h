// The command line shared by the dialog and the service: presets for the five settings,
// the alarm rules, the metrics file, and each program's own switches.
#pragma once

#include "monitor/alarmrules.h"
#include "monitor/record.h"
#include "runtime/linefile.h"

#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Which program reads the command line; each has its own switches beside the shared ones.
enum class MonitorProgram { Dialog, Service };

// Exit status of a command line that cannot be used.
constexpr int MONITOR_USAGE_EXIT = 2;

// Which alarm rules the command line gave: a settings file's module takes only those.
struct MonitorRulesGiven {
    bool tempDeadband = false;
    bool diskDeadband = false;
    bool onDelay = false;
    bool offDelay = false;
};

// What the command line asked for. An absent preset leaves the record's default.
struct MonitorOptions {
    std::optional<std::uint32_t> comPort;
    std::optional<std::uint32_t> baud;
    std::optional<std::uint32_t> address; // the first of `addresses`
    // Every address of --address in its order; empty when not given. A single N follows the
    // N rule (the start checks it, as the dialog's field); a list names each of 1..255 once.
    std::vector<std::uint32_t> addresses;
    std::optional<std::uint32_t> maxTemp;
    std::optional<std::uint32_t> minFreeDiskPct;
    MonitorAlarmRules alarmRules; // deadbands and delays; none given: all zero
    MonitorRulesGiven rulesGiven;
    std::string configFile;                       // service: --config FILE as given; empty: none
    std::optional<MonitorLineFile> lineFile;      // what that file says, read by the parse
    std::string metricsFile;                      // empty: no metrics file
    std::string historyFile;                      // empty: no history file
    std::optional<std::uint32_t> historyKeepDays; // absent: HISTORY_DEFAULT_KEEP_DAYS
    bool start = false;                           // dialog: press Active once the dialog is shown
    bool tray = false;                            // dialog: closing the window keeps it in the tray
    bool logReadings = false;                     // service: one log line per healthy reading
#ifdef _WIN32
    // Windows only: register norvak-monitord as a service with the other options, or remove it.
    bool installService = false;
    bool uninstallService = false;
#endif
};

// Outcome of a parse: go on (exitStatus < 0), or print `text` and end with exitStatus
// (0 with the help or version on standard output, 2 with one error line on standard error).
// A command line with an error is an error even when it asks for the help or the version.
struct MonitorParseOutcome {
    int exitStatus = -1;
    std::string text;
};

// Parses `args` (args[0] is the program) for `program`, filling `options`; never prints.
MonitorParseOutcome MonitorParseOptions(const QStringList& args, MonitorProgram program,
                                        const char* version, MonitorOptions& options);

// Parses argv as MonitorParseOptions does and prints what it must; -1 to go on, else the
// status to exit with. Needs no application object, so it runs before any window exists.
int MonitorHandleCommandLine(int argc, char** argv, MonitorProgram program, const char* version,
                             MonitorOptions& options);

// For the start: the one error line of the first file the options name (--metrics-file,
// --history) that cannot be written, or empty.
std::string MonitorFileOptionsError(const char* program, const MonitorOptions& options);
// The days of rotated history files to keep: --history-keep's, or the default.
std::uint32_t MonitorHistoryKeepDays(const MonitorOptions& options);

// Writes the presets that were given into `rec`, over its defaults.
void MonitorApplyOptions(const MonitorOptions& options, CMonitorRecord& rec);
