// What a start that failed tells the user: the first line names the step and its code, the
// second which device was tried and what the code means.
#pragma once

#include "module/module.h"

#include <cstdint>
#include <string>

// Pause between the port's open and the start's clear: the module's line settles first.
constexpr unsigned MONITOR_OPEN_TO_CLEAR_PAUSE_MS = 500;

// "Norvak Initialize Error! Error Code=<status>": the open failed.
std::string MonitorOpenErrorLine(ModuleStatus status);
// "Failed to clear all D/O status! Error Code=<status>": nothing answered the clear.
std::string MonitorClearErrorLine(ModuleStatus status);
// The device COM `comPort` stands for and what `status` means, with who holds the port or
// the stale lock in the way when that is known.
std::string MonitorStartErrorDetail(ModuleStatus status, std::uint32_t comPort);
