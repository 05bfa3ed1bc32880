// The platform side of the serial-line library: one device and its raw I/O. The exchange
// rules (framing, stale input, resync, reopen after a device error) are written once in
// uart.cpp on top of these functions; each platform's backend implements them.
#pragma once

#include "uart/uart.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Line settings as the open's arguments give them (already checked by UartSettingsValid).
struct CUartSettings {
    std::int32_t baud;
    std::int32_t dataBits; // 5..8
    std::int32_t parity;   // 0 none, 1 odd, 2 even
    std::int32_t stopBits; // 0 one, 1 one and a half, 2 two
};

// True when the settings are within the ranges the open's arguments allow.
bool UartSettingsValid(const CUartSettings& settings);

// One end time for a whole exchange, on the monotonic clock.
class CUartDeadline {
public:
    // A deadline `ms` milliseconds from now.
    explicit CUartDeadline(std::int64_t ms);
    // Milliseconds left, rounded up; 0 once the deadline has passed.
    std::int64_t RemainingMs() const;
    // True once the deadline has passed.
    bool Expired() const;

private:
    std::chrono::steady_clock::time_point m_end;
};

// One COM port's device as the backend keeps it: its path, settings and handle.
struct CUartLine;

// Destroys a line made by UartLineCreate, closing its device.
struct CUartLineDeleter {
    void operator()(CUartLine* line) const;
};
using CUartLinePtr = std::unique_ptr<CUartLine, CUartLineDeleter>;

// The one decision what COM port `comPort` (1..255) names, for both backends: UART_OK and
// the device `path` (absolute on Linux), or UART_ERR_DEVICE_NAME and in `path` what is wrong
// with NORVAK_COM<n>.
UartResult UartResolveDevice(std::int32_t comPort, std::string& path);

// `path` (bytes) as messages show it: on Linux each byte that is no part of a UTF-8 character
// as \xHH and a backslash as \\, so two paths never show alike; on Windows as it is.
std::string UartDisplayPath(std::string_view path);

// A closed line for the device at `path` (from UartResolveDevice) with `settings`; null when
// the backend cannot take the settings (result UART_ERR_SETTINGS).
CUartLinePtr UartLineCreate(const std::string& path, const CUartSettings& settings);

// Opens the line's device exclusively with its settings and drops input that waited on it.
// `note` receives what the caller should log beyond the code (a stale lock removed, who holds
// the port), or is left empty.
UartResult UartLineOpen(CUartLine& line, std::string& note);

// True while the device is open.
bool UartLineIsOpen(const CUartLine& line);

// Closes the device; the line keeps its path and settings for the next UartLineOpen.
void UartLineClose(CUartLine& line);

// Drops every byte received and not yet read.
UartResult UartLinePurgeInput(CUartLine& line);

// Writes all `size` bytes before `deadline`: UART_OK, UART_ERR_TIMEOUT or UART_ERR_IO.
UartResult UartLineWrite(CUartLine& line, const char* data, std::size_t size,
                         const CUartDeadline& deadline);

// Reads up to `capacity` bytes into `data`, waiting at most `waitMs` for the first one
// (0: only what has arrived). `received` 0 with UART_OK means the line stayed quiet for the
// whole wait; a device error is UART_ERR_IO.
UartResult UartLineRead(CUartLine& line, char* data, std::size_t capacity, std::int64_t waitMs,
                        std::size_t& received);
