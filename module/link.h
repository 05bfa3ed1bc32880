// A module on an open port: the port the serial library opened, shared by every module on its
// line, and the module's address. The three commands and their texts live here.
#pragma once

#include <cstdint>

using ModuleStatus = std::uint16_t;

// One module of a line: `port` 0 means no port is open.
struct ModuleLink {
    std::uint8_t port = 0;
    std::uint8_t address = 0;
};

// Opens COM `comPort` at `baud` (8 data bits, no parity, one stop bit) for the modules on it;
// the port number to put in their links in `port`.
ModuleStatus ModuleLinkOpenPort(std::int32_t comPort, std::int32_t baud, std::uint8_t& port);

// Closes port `port` if it is open.
void ModuleLinkClosePort(std::uint8_t port);

// Switches all of the module's digital outputs off; 106 unless it acknowledges with exactly ">".
ModuleStatus ModuleLinkClearOutputs(const ModuleLink& link);

// Sets digital output `channel` (0..2) to `state` (0 off, 1 on); 106 unless acknowledged with
// exactly ">".
ModuleStatus ModuleLinkSetOutput(const ModuleLink& link, std::int32_t channel, std::int32_t state);

// Reads value `channel` (0..2) into `value`; value is 0 after any failure past the checks.
// 106 unless ModuleParseReading accepts the reply.
ModuleStatus ModuleLinkReadValue(const ModuleLink& link, std::int32_t channel, std::int32_t& value);
