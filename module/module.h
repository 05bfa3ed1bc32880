// Module link: the one connection with a Norvak module and its three commands.
#pragma once

#include "module/link.h"
#include "uart/uart.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr ModuleStatus MODULE_OK = 0;
constexpr ModuleStatus MODULE_ERR_NOT_OPEN = 101; // no connection is open
constexpr ModuleStatus MODULE_ERR_ADDRESS = 102;  // address outside 1..255
constexpr ModuleStatus MODULE_ERR_CHANNEL = 104;  // channel outside 0..2
constexpr ModuleStatus MODULE_ERR_STATE = 105;    // output state outside 0..1
// A read reply is not exactly "!" and a number (see ModuleParseReading), or an output
// command's reply is not exactly ">".
constexpr ModuleStatus MODULE_ERR_REPLY = 106;

// Size of the reply area handed to every exchange: the serial library's UART_REPLY_SIZE.
constexpr int MODULE_REPLY_SIZE = 20;
// Most hex digits a read reply may carry: eight hold every int32.
constexpr int MODULE_MAX_HEX_DIGITS = 8;

// The process-wide connection: port 0 means none is open.
extern std::uint8_t g_modulePort;
extern std::uint8_t g_moduleAddress;

// The serial library's three entries, reached through this table as through a DLL's exports.
struct ModuleUartEntries {
    std::uint16_t (*open)(std::int32_t comPort, std::int32_t baud, std::int32_t dataBits,
                          std::int32_t parity, std::int32_t stopBits);
    std::uint16_t (*close)(std::uint8_t port);
    std::uint16_t (*exchange)(std::uint8_t port, const char* command, char* reply,
                              std::int32_t timeoutMs, std::int32_t flags, std::uint16_t* linkWord);
};

// Puts `entries` in place of the serial library (for tests); null restores the real one.
void ModuleSetUartEntries(const ModuleUartEntries* entries);

// Opens a connection on COM `comPort` at `baud` for the module at `address` (1..255).
ModuleStatus ModuleOpen(std::int32_t comPort, std::int32_t baud, std::int32_t address);

// Closes the open connection, if any.
void ModuleClose();

// Switches all of the module's digital outputs off; 106 unless the module acknowledges ">".
// The clear's reply is exactly ">" or it is not a confirmation.
ModuleStatus ModuleClearOutputs();

// Sets digital output `channel` (0..2) to `state` (0 off, 1 on); 106 unless acknowledged with
// exactly ">".
ModuleStatus ModuleSetOutput(std::int32_t channel, std::int32_t state);

// Reads value `channel` (0..2) into `value`; value is 0 after any failure past the checks.
// 106 unless ModuleParseReading accepts the reply.
ModuleStatus ModuleReadValue(std::int32_t channel, std::int32_t& value);

// True, with the reading in `value`, only when the reply area `reply` (`size` bytes) holds
// exactly "!", an optional "+" or "-" and 1 to MODULE_MAX_HEX_DIGITS hex digits (either case)
// whose value fits int32, and nothing but NULs after them to the end of the area; false
// (value untouched) for anything else. Reads no more than `size` bytes.
bool ModuleParseReading(const char* reply, int size, std::int32_t& value);

// True when `status` says something answered the command, only not as the module confirms it
// (a refusal, a garbled or overlong reply); false for success, silence and errors of the line.
bool ModuleAnswered(ModuleStatus status);

// What a code of the link or of the serial library below it means, and what to do about it.
using ModuleCodeHelp = UartCodeHelp;

// Every code but success, the serial library's (1..) and then the link's own (101..), in
// ascending order, with this platform's advice: the one source of the help's table.
std::vector<ModuleCodeHelp> ModuleCodeHelpTable();

// One line saying what a status means and what the user can do about it.
const char* ModuleStatusText(ModuleStatus status);

// Device path that COM port `comPort` stands for, for messages.
std::string ModuleDeviceName(std::int32_t comPort);

// What the last open of COM `comPort` found beyond its status (a stale lock file removed, the
// program holding the port), for messages; empty when there was nothing to say.
std::string ModulePortNote(std::int32_t comPort);

// True when the adapter on COM `comPort` hands back what is sent (a 2-wire RS-485 adapter
// without echo suppression) and the serial library took that echo off, since the open.
bool ModuleEchoSeen(std::int32_t comPort);

// Bytes of late replies dropped on COM `comPort` since the open (after a timeout).
std::uint64_t ModuleLateBytes(std::int32_t comPort);
