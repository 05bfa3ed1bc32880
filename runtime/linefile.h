// The settings file of a line (norvak-monitord --config FILE, TOML): the port, defaults for
// every module, and one [[module]] table for each module on the line, as the file says them.
// The command line is laid over it elsewhere (lineconfig.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The limits and rules one level gives (the file's top for every module, a module's own, the
// command line); an absent one is left to the level below.
struct MonitorModuleValues {
    std::optional<std::uint32_t> maxTemp;
    std::optional<std::uint32_t> minFreePct;
    std::optional<std::uint32_t> tempDeadband;
    std::optional<std::uint32_t> diskDeadband;
    std::optional<std::uint32_t> onDelay;
    std::optional<std::uint32_t> offDelay;
    std::optional<bool> diskOutput;
};

// Where something stands in the file, counted from 1.
struct MonitorFilePlace {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

// One [[module]] table.
struct MonitorFileModule {
    std::uint32_t address = 0; // 1..255, unique in the file
    std::string name;          // may be empty
    MonitorModuleValues values;
    MonitorFilePlace place; // its [[module]] line, for the errors found when merging
};

// What a settings file says.
struct MonitorLineFile {
    std::optional<std::uint32_t> comPort;
    std::optional<std::uint32_t> baud;
    std::optional<std::string> metricsFile;       // --metrics-file given on the command line wins
    std::optional<std::string> historyFile;       // and so does --history
    std::optional<std::uint32_t> historyKeepDays; // and --history-keep
    MonitorModuleValues defaults;
    std::vector<MonitorFileModule> modules; // at least one, in the file's order
};

// Reads the settings file at `path` into `file`; false with one error line in `error` that
// names the file as given and, for what is wrong inside it, the line and column.
bool MonitorReadLineFile(const std::string& path, MonitorLineFile& file, std::string& error);

// Reads `text` as the settings file named `path` (for the error lines), as MonitorReadLineFile
// reads the file's bytes.
bool MonitorParseLineFile(std::string_view text, const std::string& path, MonitorLineFile& file,
                          std::string& error);
