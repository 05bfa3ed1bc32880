// Serial-line library: open, close and one command/reply exchange, over the platform's
// backend (line.h). Everything runs on the caller's thread; call the entries from one thread.
#include "uart/uart.h"

#include "uart/framing.h"
#include "uart/line.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// The discarding after a faulted exchange (UART_QUIET_MS) never takes longer than this, nor
// more than a third of the exchange's own timeout.
constexpr std::int64_t MAX_RESYNC_MS = 100;
// Module commands are at most 8 characters; anything near this long is not one.
constexpr std::size_t MAX_COMMAND = 64;
constexpr std::size_t CHUNK = 64;
constexpr std::int64_t MAX_LINK_WORD = 0xFFFF;

// One port opened here: its device, and whether the line is out of step.
struct CUartPort {
    CUartLinePtr m_line;
    bool m_bResync = false; // the last exchange faulted and left part of a reply behind
};

std::array<std::unique_ptr<CUartPort>, UART_MAX_PORT + 1> g_ports;
// What the last open of each port found beyond its code (UartPortNote).
std::array<std::string, UART_MAX_PORT + 1> g_notes;

// Longest device path taken: Linux's PATH_MAX less its NUL; Windows' device names are shorter.
constexpr std::size_t MAX_DEVICE_PATH = 4095;

// Opens the device and starts in step: nothing left over from before.
UartResult OpenDevice(CUartPort& port, std::uint8_t comPort) {
    port.m_bResync = false;
    std::string& note = g_notes[comPort];
    note.clear();
    return UartLineOpen(*port.m_line, note);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Why `value` of `name` cannot name a device, or empty when it can.
std::string DeviceNameFault(const std::string& name, const std::string& value) {
    if (value.empty())
        return name + " is set but empty";
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return name + " holds a control character";
    }
    if (IsBlank(value.front()) || IsBlank(value.back()))
        return name + " begins or ends with a space";
    if (value.size() > MAX_DEVICE_PATH)
        return name + " is " + std::to_string(value.size()) + " characters long (at most " +
               std::to_string(MAX_DEVICE_PATH) + ")";
    return {};
}

#ifndef _WIN32
// `path` against the working directory, links kept as they are: a re-pointed link (adapter
// back, simulator restarted) is followed on the next open. Empty when the working directory
// is unknown: Qt would read a bare name as one under /dev, which is not what the user wrote.
std::string Absolute(const std::string& path) {
    if (path.front() == '/')
        return path;
    std::string relative = path;
    while (relative.rfind("./", 0) == 0)
        relative.erase(0, 2);
    char cwd[MAX_DEVICE_PATH + 1];
    if (::getcwd(cwd, sizeof cwd) == nullptr)
        return {};
    std::string base = cwd;
    if (relative.empty() || relative == ".")
        return base;
    if (base.back() != '/')
        base += '/';
    return base + relative;
}
#endif

// Drops everything that has arrived, reading on no later than `end` while more keeps coming;
// `sawCr` says a carriage return was among it.
UartResult DropBuffered(CUartLine& line, bool& sawCr, const CUartDeadline& end) {
    char chunk[CHUNK];
    do {
        std::size_t n = 0;
        const UartResult result = UartLineRead(line, chunk, CHUNK, 0, n);
        if (result != UART_OK || n == 0)
            return result;
        sawCr = sawCr || UartHasCarriageReturn(chunk, n);
    } while (!end.Expired());
    return UART_OK;
}

// Reads on to the end of a faulted reply, or until the line is quiet, within a short bound.
UartResult Resync(CUartPort& port, const CUartDeadline& deadline) {
    const CUartDeadline end(std::min(MAX_RESYNC_MS, deadline.RemainingMs() / 3));
    CUartLine& line = *port.m_line;
    port.m_bResync = false;
    for (;;) {
        bool sawCr = false;
        const UartResult dropped = DropBuffered(line, sawCr, end);
        if (dropped != UART_OK || sawCr)
            return dropped;
        const std::int64_t wait = std::min<std::int64_t>(UART_QUIET_MS, end.RemainingMs());
        if (wait <= 0)
            return UART_OK;
        char chunk[CHUNK];
        std::size_t n = 0;
        const UartResult result = UartLineRead(line, chunk, CHUNK, wait, n);
        if (result != UART_OK || n == 0 || UartHasCarriageReturn(chunk, n))
            return result; // quiet long enough, or the end of the reply
    }
}

UartResult SendCommand(CUartLine& line, const char* command, std::size_t length,
                       const CUartDeadline& deadline) {
    char out[MAX_COMMAND + 1];
    std::memcpy(out, command, length);
    out[length] = '\r';
    return UartLineWrite(line, out, length + 1, deadline);
}

// Collects one reply into `reply`; on a fault the rest of the reply is left to Resync.
UartResult ReadReply(CUartPort& port, char* reply, const CUartDeadline& deadline) {
    CUartLine& line = *port.m_line;
    int length = 0;
    char chunk[CHUNK];
    for (;;) {
        std::size_t size = 0;
        const UartResult result = UartLineRead(line, chunk, CHUNK, deadline.RemainingMs(), size);
        if (result != UART_OK)
            return result;
        if (size == 0) {
            if (deadline.Expired()) {
                port.m_bResync = true;
                return UART_ERR_TIMEOUT;
            }
            continue;
        }
        const UartFrameResult framed = UartFrameReply(chunk, size, reply, length);
        if (framed.state == UartFrameState::Complete)
            return UART_OK;
        if (framed.state == UartFrameState::Incomplete)
            continue;
        // The carriage return after a second reply ends that one; the rest of the reply it
        // cut into may still be on its way, so the next exchange waits it out.
        bool ended = false;
        if (framed.state != UartFrameState::Joined) {
            ended = UartHasCarriageReturn(chunk + framed.consumed, size - framed.consumed);
            if (!ended && DropBuffered(line, ended, deadline) != UART_OK)
                return UART_ERR_IO;
        }
        port.m_bResync = !ended;
        return framed.state == UartFrameState::TooLong ? UART_ERR_REPLY_TOO_LONG
                                                       : UART_ERR_BAD_REPLY;
    }
}

UartResult RunExchange(CUartPort& port, const char* command, std::size_t length, char* reply,
                       const CUartDeadline& deadline) {
    if (port.m_bResync) {
        const UartResult resynced = Resync(port, deadline);
        if (resynced != UART_OK)
            return resynced;
    }
    // A late reply to an earlier command must not pass for the answer to this one.
    if (UartLinePurgeInput(*port.m_line) != UART_OK)
        return UART_ERR_IO;
    const UartResult sent = SendCommand(*port.m_line, command, length, deadline);
    if (sent != UART_OK) {
        port.m_bResync = sent == UART_ERR_TIMEOUT;
        return sent;
    }
    return ReadReply(port, reply, deadline);
}

void StoreLinkWord(std::uint16_t* linkWord, std::chrono::steady_clock::time_point start) {
    if (linkWord == nullptr)
        return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    *linkWord = static_cast<std::uint16_t>(std::min<std::int64_t>(elapsed, MAX_LINK_WORD));
}

} // namespace

bool UartSettingsValid(const CUartSettings& settings) {
    return settings.baud > 0 && settings.dataBits >= 5 && settings.dataBits <= 8 &&
           settings.parity >= 0 && settings.parity <= 2 && settings.stopBits >= 0 &&
           settings.stopBits <= 2;
}

CUartDeadline::CUartDeadline(std::int64_t ms)
    : m_end(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)) {}

std::int64_t CUartDeadline::RemainingMs() const {
    const auto left = m_end - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero())
        return 0;
    return std::chrono::ceil<std::chrono::milliseconds>(left).count();
}

bool CUartDeadline::Expired() const {
    return std::chrono::steady_clock::now() >= m_end;
}

UartResult UartResolveDevice(std::int32_t comPort, std::string& path) {
    path.clear();
    if (comPort < 1 || comPort > UART_MAX_PORT)
        return UART_ERR_NOT_OPEN;
    const std::string name = "NORVAK_COM" + std::to_string(comPort);
    const char* configured = std::getenv(name.c_str());
    // A variable that is set names the device, or nothing: never the machine's own port.
    if (configured != nullptr) {
        path = DeviceNameFault(name, configured);
        if (!path.empty())
            return UART_ERR_DEVICE_NAME;
        path = configured;
    } else {
#ifdef _WIN32
        path = "COM" + std::to_string(comPort);
#else
        path = "/dev/ttyS" + std::to_string(comPort - 1);
#endif
    }
#ifndef _WIN32
    const std::string written = path;
    path = Absolute(written);
    if (path.empty()) {
        path = name + " is the relative path " + written + ", and the working directory is gone";
        return UART_ERR_DEVICE_NAME;
    }
    if (path.size() > MAX_DEVICE_PATH) {
        path = name + " is " + std::to_string(path.size()) +
               " characters long from the working directory (at most " +
               std::to_string(MAX_DEVICE_PATH) + ")";
        return UART_ERR_DEVICE_NAME;
    }
#endif
    return UART_OK;
}

std::string UartDevicePath(std::int32_t comPort) {
    std::string path;
    UartResolveDevice(comPort, path);
    return path;
}

std::string UartPortNote(std::int32_t comPort) {
    if (comPort < 1 || comPort > UART_MAX_PORT)
        return {};
    return g_notes[static_cast<std::size_t>(comPort)];
}

std::uint16_t UartOpen(std::int32_t comPort, std::int32_t baud, std::int32_t dataBits,
                       std::int32_t parity, std::int32_t stopBits) {
    if (comPort < 1 || comPort > UART_MAX_PORT)
        return UART_ERR_NOT_OPEN;
    const auto number = static_cast<std::uint8_t>(comPort);
    UartClose(number);
    g_notes[number].clear();

    const CUartSettings settings{baud, dataBits, parity, stopBits};
    if (!UartSettingsValid(settings))
        return UART_ERR_SETTINGS;
    std::string path;
    const UartResult named = UartResolveDevice(comPort, path);
    if (named != UART_OK)
        return named;
    auto port = std::make_unique<CUartPort>();
    port->m_line = UartLineCreate(path, settings);
    if (!port->m_line)
        return UART_ERR_SETTINGS;
    const UartResult result = OpenDevice(*port, number);
    if (result != UART_OK)
        return result;
    g_ports[static_cast<std::size_t>(comPort)] = std::move(port);
    return UART_OK;
}

std::uint16_t UartClose(std::uint8_t port) {
    std::unique_ptr<CUartPort>& slot = g_ports[port];
    if (port == 0 || !slot)
        return UART_ERR_NOT_OPEN;
    slot.reset();
    return UART_OK;
}

std::uint16_t UartExchange(std::uint8_t port, const char* command, char* reply,
                           std::int32_t timeoutMs, std::int32_t flags, std::uint16_t* linkWord) {
    (void)flags; // reserved
    if (reply == nullptr || command == nullptr)
        return UART_ERR_ARGUMENT;
    reply[0] = '\0';
    const std::size_t length = ::strnlen(command, MAX_COMMAND + 1);
    if (length > MAX_COMMAND || std::memchr(command, '\r', length) != nullptr || timeoutMs < 1)
        return UART_ERR_ARGUMENT;
    CUartPort* const slot = g_ports[port].get();
    if (port == 0 || slot == nullptr)
        return UART_ERR_NOT_OPEN;

    const auto start = std::chrono::steady_clock::now();
    const CUartDeadline deadline(timeoutMs);
    UartResult result = UART_OK;
    if (!UartLineIsOpen(*slot->m_line))
        result = OpenDevice(*slot, port); // the device went away earlier: try its path again
    if (result == UART_OK)
        result = RunExchange(*slot, command, length, reply, deadline);
    if (result == UART_ERR_IO)
        UartLineClose(*slot->m_line); // opened again on the next exchange, so it can come back
    if (result != UART_OK)
        reply[0] = '\0';
    StoreLinkWord(linkWord, start);
    return result;
}

const char* UartResultText(std::uint16_t code) {
    switch (code) {
    case UART_OK:
        return "Success.";
#ifdef _WIN32
    case UART_ERR_NO_DEVICE:
        return "No serial port of that name (missing, or not a serial port): check the cable or "
               "USB adapter, the COM port number (Device Manager, Ports), or set NORVAK_COM<n> "
               "to the port (e.g. NORVAK_COM1=COM7).";
    case UART_ERR_PERMISSION:
        return "Permission denied on the serial port: ask the administrator for access to it.";
#else
    case UART_ERR_NO_DEVICE:
        return "No serial device at that path (missing, or not a serial device): check the cable "
               "or USB adapter, the COM port number, or set NORVAK_COM<n> to the device (e.g. "
               "NORVAK_COM1=/dev/ttyUSB0).";
    case UART_ERR_PERMISSION:
        return "Permission denied on the serial device: add your user to the dialout group "
               "(sudo usermod -aG dialout $USER) and log in again.";
#endif
    case UART_ERR_BUSY:
        return "The serial port is in use by another program (or another open here): close "
               "that program and try again.";
    case UART_ERR_SETTINGS:
        return "The serial device refused the line settings: choose a baud rate and framing "
               "the device supports.";
    case UART_ERR_NOT_OPEN:
        return "The port is not open: use a COM port number from 1 to 255 and open it first.";
    case UART_ERR_TIMEOUT:
        return "No reply from the module in time: check its power, wiring, address and baud "
               "rate.";
    case UART_ERR_REPLY_TOO_LONG:
        return "The reply was too long for a module reply: check the baud rate and that only "
               "the module is on the line.";
    case UART_ERR_IO:
        return "The serial device failed or went away: check the cable or USB adapter; the "
               "port is opened again on the next exchange.";
    case UART_ERR_ARGUMENT:
        return "Bad command or reply area: a program error, not a line fault.";
    case UART_ERR_BAD_REPLY:
        return "The reply held bytes that are not text, or two replies ran together: check the "
               "baud rate and the wiring for noise.";
    case UART_ERR_DEVICE_NAME:
        return "NORVAK_COM<n> does not name a device (empty, blank, control characters or too "
               "long): set it to the device's path, or unset it for the default port.";
    case UART_ERR_STALE_LOCK:
        return "A lock file left by a program that is no longer running blocks the port, and "
               "this user may not remove it: remove it as root (its path is in the log).";
    default:
        return "Unknown serial-line result code.";
    }
}
