// Serial-line library: one command/reply exchange at a time on a COM port.
//
// Three entries, as the module link uses them: open, close, exchange. Every entry
// runs on the caller's thread and returns within its timeout. Port numbers 1..255
// name devices: NORVAK_COM<n> when set, else /dev/ttyS<n-1> on Linux and COMn on Windows.
// A NORVAK_COM<n> that is set but unusable (empty, blank, control characters, too long) is
// an error, never the default device.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// Result codes of the three entries. 0 is success; all others stay below 100.
enum UartResult : std::uint16_t {
    UART_OK = 0,
    UART_ERR_NO_DEVICE = 1,      // the device path does not exist
    UART_ERR_PERMISSION = 2,     // the user may not open the device
    UART_ERR_BUSY = 3,           // another program holds the port
    UART_ERR_SETTINGS = 4,       // the device refused the baud rate or framing
    UART_ERR_NOT_OPEN = 5,       // port number out of 1..255, or not opened here
    UART_ERR_TIMEOUT = 6,        // no complete reply before the deadline
    UART_ERR_REPLY_TOO_LONG = 7, // the reply did not fit the 20-byte reply area
    UART_ERR_IO = 8,             // read/write failed or the device went away
    UART_ERR_ARGUMENT = 9,       // a null or unframeable command, or no reply area
    UART_ERR_BAD_REPLY = 10,     // the reply held a NUL byte (line noise or wrong baud rate),
                                 // or a second reply began inside it or had come behind it
    UART_ERR_DEVICE_NAME = 11,   // NORVAK_COM<n> is empty, blank, holds control characters or
                                 // is too long to be a path, or its device node's name is no
                                 // UTF-8
    UART_ERR_STALE_LOCK = 12,    // a lock file no running program stands behind blocks the
                                 // port, and this user may not remove it
};

// Size of the reply area the caller hands to UartExchange.
constexpr int UART_REPLY_SIZE = 20;
// Highest port number the library accepts.
constexpr int UART_MAX_PORT = 255;
// After a faulted exchange the next one first discards the rest of its reply: bytes up to a
// carriage return, or until the line has been quiet this long.
constexpr int UART_QUIET_MS = 30;
// Replies carry no address: after an exchange timed out nothing is sent for this long (within
// a third of the next exchange's timeout), and a late reply arriving meanwhile is dropped
// and counted (UartLateBytes), never taken as the next command's answer.
constexpr int UART_GUARD_MS = 100;

// Opens COM port `comPort` at `baud` with `dataBits` (5..8), `parity` (0 none,
// 1 odd, 2 even) and `stopBits` (0 one, 1 one and a half, 2 two); no flow control.
// Opening a port that is already open here closes it first.
std::uint16_t UartOpen(std::int32_t comPort, std::int32_t baud, std::int32_t dataBits,
                       std::int32_t parity, std::int32_t stopBits);

// Closes port `port` if it is open here; always returns UART_OK or UART_ERR_NOT_OPEN.
std::uint16_t UartClose(std::uint8_t port);

// Sends `command` and a carriage return on port `port` and reads one reply up to its
// carriage return into `reply` (UART_REPLY_SIZE bytes, NUL-terminated, CR not stored),
// all within `timeoutMs`; a first line that is exactly the command and its CR is our own echo
// and is taken off (see UartFrameAfterEcho). `flags` is reserved (0). When `linkWord` is not null
// it receives the round trip in milliseconds. Never writes more than UART_REPLY_SIZE bytes.
std::uint16_t UartExchange(std::uint8_t port, const char* command, char* reply,
                           std::int32_t timeoutMs, std::int32_t flags, std::uint16_t* linkWord);

// Device path that COM port `comPort` stands for, absolute on Linux; for an unusable
// NORVAK_COM<n> a description of what is wrong with it; empty when out of 1..255.
std::string UartDevicePath(std::int32_t comPort);

// What the last open of `comPort` (UartOpen, or the reopen in an exchange) found beyond its
// code, for the caller's log: a stale lock file it removed, or the process holding the port;
// empty when there was nothing to say.
std::string UartPortNote(std::int32_t comPort);

// True when an exchange on `comPort` since its open met our own echo (a 2-wire RS-485 adapter
// handing back what is sent) and took it off the reply; false too when the port is not open.
bool UartEchoSeen(std::int32_t comPort);

// Bytes that arrived on `comPort` since its open after an exchange timed out and before the
// next command went out (late replies, dropped); 0 when the port is not open.
std::uint64_t UartLateBytes(std::int32_t comPort);

// What a result code means and what the user can do about it, on this platform.
struct UartCodeHelp {
    std::uint16_t code;
    const char* meaning; // a few words, lower case: "no such device"
    const char* advice;  // one or more sentences
};

// Every result code but success, ascending: the one source of their meanings and advice.
std::span<const UartCodeHelp> UartCodeHelpTable();

// The meaning, capitalised, a full stop and the advice: the line a message shows.
std::string UartCodeHelpLine(const UartCodeHelp& help);

// One line saying what a result code means and what the user can do about it.
const char* UartResultText(std::uint16_t code);
