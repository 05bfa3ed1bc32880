// What the programs tell the core about one line and the modules on it: typed values only.
#pragma once

#include "monitor/alarmrules.h"

#include <cstdint>
#include <string>
#include <vector>

// One module on the line, with its own limits and rules.
struct MonitorModuleSettings {
    std::uint32_t address = 1; // 1..255
    std::string name;          // for people; may be empty
    std::uint32_t maxTemp = 40;
    std::uint32_t minFreePct = 20;
    MonitorAlarmRules rules;
    bool diskOutput = true; // output 1 follows the disk alarm
};

// One port and every module on it, read in this order.
struct MonitorLineSettings {
    std::uint32_t comPort = 1;
    std::uint32_t baud = 9600;
    std::vector<MonitorModuleSettings> modules;
};
