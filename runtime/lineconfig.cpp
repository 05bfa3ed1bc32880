// Laying the command line over the settings file, module by module.
#include "runtime/lineconfig.h"

#include "runtime/escape.h"
#include "runtime/optionrules.h"

namespace {

// A module's value after the merge and where it came from, as an error line tells it.
struct MonitorMergedValue {
    std::uint32_t value;
    const char* from;
};

// The levels a module's value may come from, the first that has one winning.
struct MonitorValueLevels {
    const MonitorModuleValues& own;
    const MonitorModuleValues& commandLine;
    const MonitorModuleValues& top;
};

// The command line's limits and rules; with `onlyGiven`, only those it gave, so that a file's
// values stand where it gave none.
MonitorModuleValues CommandLineValues(const MonitorOptions& options, bool onlyGiven) {
    auto rule = [onlyGiven](bool given, std::uint32_t value) {
        return given || !onlyGiven ? std::optional<std::uint32_t>(value) : std::nullopt;
    };
    const MonitorAlarmRules& rules = options.alarmRules;
    const MonitorRulesGiven& given = options.rulesGiven;
    MonitorModuleValues values;
    values.maxTemp = options.maxTemp;
    values.minFreePct = options.minFreeDiskPct;
    values.tempDeadband = rule(given.tempDeadband, rules.tempDeadband);
    values.diskDeadband = rule(given.diskDeadband, rules.diskDeadband);
    values.onDelay = rule(given.onDelay, rules.onDelay);
    values.offDelay = rule(given.offDelay, rules.offDelay);
    return values;
}

MonitorMergedValue Merge(const MonitorValueLevels& levels,
                         std::optional<std::uint32_t> MonitorModuleValues::*field,
                         std::uint32_t fallback) {
    if (levels.own.*field)
        return {*(levels.own.*field), ""};
    if (levels.commandLine.*field)
        return {*(levels.commandLine.*field), " (from the command line)"};
    if (levels.top.*field)
        return {*(levels.top.*field), " (from the top of the file)"};
    return {fallback, " (the default)"};
}

// Module `address` with its values merged from `levels` into `module`; the error line when a
// deadband leaves its alarm no point to go off at, else empty.
std::string MergeModule(std::uint32_t address, const MonitorValueLevels& levels,
                        MonitorModuleSettings& module) {
    CMonitorRecord defaults;
    MonitorSetDefaults(defaults);
    const MonitorMergedValue maxTemp =
        Merge(levels, &MonitorModuleValues::maxTemp, defaults.m_nMaxTemp);
    const MonitorMergedValue minFree =
        Merge(levels, &MonitorModuleValues::minFreePct, defaults.m_dwMinFreeDiskPct);
    const MonitorMergedValue tempDeadband = Merge(levels, &MonitorModuleValues::tempDeadband, 0);
    const MonitorMergedValue diskDeadband = Merge(levels, &MonitorModuleValues::diskDeadband, 0);
    module.address = address;
    module.maxTemp = maxTemp.value;
    module.minFreePct = minFree.value;
    module.rules.tempDeadband = tempDeadband.value;
    module.rules.diskDeadband = diskDeadband.value;
    module.rules.onDelay = Merge(levels, &MonitorModuleValues::onDelay, 0).value;
    module.rules.offDelay = Merge(levels, &MonitorModuleValues::offDelay, 0).value;
    module.diskOutput = levels.own.diskOutput.value_or(levels.top.diskOutput.value_or(true));
    const struct {
        MonitorDeadband which;
        MonitorMergedValue deadband;
        MonitorMergedValue limit;
    } checks[] = {
        {MonitorDeadband::Temp, tempDeadband, maxTemp},
        {MonitorDeadband::Disk, diskDeadband, minFree},
    };
    for (const auto& c : checks) {
        const MonitorDeadbandWords words{"", c.limit.from,
                                         std::to_string(c.deadband.value) + c.deadband.from};
        std::string error = MonitorDeadbandError(c.which, c.deadband.value, c.limit.value, words);
        if (!error.empty())
            return "module " + std::to_string(address) + ": " + error;
    }
    return {};
}

} // namespace

bool MonitorLineFromOptions(const MonitorOptions& options, MonitorLineSettings& line,
                            std::string& error) {
    CMonitorRecord defaults;
    MonitorSetDefaults(defaults);
    const MonitorLineFile* file = options.lineFile ? &*options.lineFile : nullptr;
    const MonitorModuleValues none;
    MonitorLineSettings built;
    built.comPort = options.comPort.value_or(
        file != nullptr ? file->comPort.value_or(defaults.m_nComPort) : defaults.m_nComPort);
    built.baud = options.baud.value_or(file != nullptr ? file->baud.value_or(defaults.m_nBaud)
                                                       : defaults.m_nBaud);
    if (file == nullptr) {
        // Every rule the options hold counts, given or not: a caller that set one by hand
        // means it.
        const MonitorModuleValues commandLine = CommandLineValues(options, false);
        std::vector<std::uint32_t> addresses = options.addresses;
        if (addresses.empty())
            addresses = {options.address.value_or(defaults.m_nAddress)};
        for (const std::uint32_t address : addresses) {
            MonitorModuleSettings module;
            error = MergeModule(address, {none, commandLine, none}, module);
            if (!error.empty())
                return false;
            built.modules.push_back(module);
        }
    } else {
        const MonitorModuleValues commandLine = CommandLineValues(options, true);
        for (const MonitorFileModule& read : file->modules) {
            MonitorModuleSettings module;
            error = MergeModule(read.address, {read.values, commandLine, file->defaults}, module);
            if (!error.empty()) {
                error = EscapeControls(options.configFile) + ":" + std::to_string(read.place.line) +
                        ":" + std::to_string(read.place.column) + ": " + error;
                return false;
            }
            module.name = read.name;
            built.modules.push_back(module);
        }
    }
    line = built;
    return true;
}
