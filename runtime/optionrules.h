// The rules every limit and alarm rule follows, on the command line and in the settings file
// alike, and the words that tell them.
#pragma once

#include <cstdint>
#include <string>

// A limit's or a deadband's rule: the dialog's fields take the same.
constexpr char MONITOR_NUMBER_RULE[] = "a whole number from 0 to 4294967295";
// A day of readings, one a second: a longer delay would turn an alarm's rule off for good.
constexpr std::uint32_t MONITOR_MAX_DELAY_READINGS = 86400;
constexpr char MONITOR_DELAY_RULE[] = "a number of readings from 0 to 86400 (a day)";

// How many days of rotated history files are kept: ten years at most, 0 for all.
constexpr std::uint32_t MONITOR_MAX_HISTORY_KEEP_DAYS = 3650;
constexpr char MONITOR_HISTORY_KEEP_RULE[] = "a number of days from 0 (keep all) to 3650";

// A module's address on its line.
constexpr std::uint32_t MONITOR_MAX_ADDRESS = 255;
constexpr char MONITOR_ADDRESS_RULE[] = "a number from 1 to 255";

// The two deadbands, each bounded by its alarm's limit.
enum class MonitorDeadband { Temp, Disk };

// How a deadband and its limit are named and shown in an error line: `prefix` before each
// name ("--" on the command line), `limitNote` after the limit's value (" (the default)"),
// `given` the deadband's value as the reader wrote it.
struct MonitorDeadbandWords {
    const char* prefix;
    std::string limitNote;
    std::string given;
};

// Empty when `deadband` leaves its alarm, once on, a reading to go off at against `limit`
// (the maximum temperature or the minimum free share); else why not, as one error line
// without the program's name.
std::string MonitorDeadbandError(MonitorDeadband which, std::uint32_t deadband, std::uint32_t limit,
                                 const MonitorDeadbandWords& words);
