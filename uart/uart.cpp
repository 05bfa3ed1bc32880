// Serial-line library: open, close and one command/reply exchange, over the platform's
// backend (line.h). Everything runs on the caller's thread; call the entries from one thread.
#include "uart/uart.h"

#include "uart/framing.h"
#include "uart/line.h"
#include "uart/utf8.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

// One port opened here: its device, whether the line is out of step, and what it met.
struct CUartPort {
    CUartLinePtr m_line;
    bool m_bResync = false; // the last exchange faulted and left part of a reply behind
    // After a timeout: nothing is sent before then, and what arrives until the next command
    // goes out is a late reply, dropped and counted.
    std::optional<CUartDeadline> m_guard;
    std::uint64_t m_nLateBytes = 0;
    bool m_bEchoSeen = false; // an exchange took our own echo off its reply
};

std::array<std::unique_ptr<CUartPort>, UART_MAX_PORT + 1> g_ports;
// What the last open of each port found beyond its code (UartPortNote).
std::array<std::string, UART_MAX_PORT + 1> g_notes;

// Longest device path taken: Linux's PATH_MAX less its NUL; Windows' device names are shorter.
constexpr std::size_t MAX_DEVICE_PATH = 4095;

// Opens the device and starts in step: nothing left over from before.
UartResult OpenDevice(CUartPort& port, std::uint8_t comPort) {
    port.m_bResync = false;
    port.m_guard.reset(); // the open drops what waited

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

// Reads bytes to be dropped as UartLineRead does; after a timeout they are counted as late.
UartResult ReadToDrop(CUartPort& port, char* chunk, std::int64_t waitMs, std::size_t& n) {
    const UartResult result = UartLineRead(*port.m_line, chunk, CHUNK, waitMs, n);
    if (port.m_guard)
        port.m_nLateBytes += n;
    return result;
}

// Drops everything that has arrived, reading on no later than `end` while more keeps coming;
// `endsWithCr` then says whether the last byte dropped was a carriage return (left as it was
// when nothing more had arrived).
UartResult DropBuffered(CUartPort& port, bool& endsWithCr, const CUartDeadline& end) {
    char chunk[CHUNK];
    do {
        std::size_t n = 0;
        const UartResult result = ReadToDrop(port, chunk, 0, n);
        if (result != UART_OK || n == 0)
            return result;
        endsWithCr = chunk[n - 1] == '\r';
    } while (!end.Expired());
    return UART_OK;
}

// Replies carry no address, so one that comes after its exchange timed out would pass for the
// next command's answer: until the guard time is over nothing is sent, and what arrives is
// dropped. A wait on the line, never more than a third of this exchange's own time.
UartResult KeepGuardTime(CUartPort& port, const CUartDeadline& deadline) {
    const CUartDeadline end(std::min(port.m_guard->RemainingMs(), deadline.RemainingMs() / 3));
    bool arrived = false;
    bool endsWithCr = false;
    for (;;) {
        char chunk[CHUNK];
        std::size_t n = 0;
        const UartResult result = ReadToDrop(port, chunk, end.RemainingMs(), n);
        if (result != UART_OK)
            return result;
        if (n > 0) {
            arrived = true;
            endsWithCr = chunk[n - 1] == '\r';
        }
        if (n == 0 || end.Expired())
            break;
    }
    // A line quiet for the guard time, or whose last byte ended a reply, is in step.
    port.m_bResync = arrived && !endsWithCr;
    return UART_OK;
}

// Reads on to the end of a faulted reply, or until the line is quiet, within a short bound.
UartResult Resync(CUartPort& port, const CUartDeadline& deadline) {
    const CUartDeadline end(std::min(MAX_RESYNC_MS, deadline.RemainingMs() / 3));
    port.m_bResync = false;
    for (;;) {
        bool endsWithCr = false;
        const UartResult dropped = DropBuffered(port, endsWithCr, end);
        if (dropped != UART_OK || endsWithCr)
            return dropped;
        const std::int64_t wait = std::min<std::int64_t>(UART_QUIET_MS, end.RemainingMs());
        if (wait <= 0)
            return UART_OK;
        char chunk[CHUNK];
        std::size_t n = 0;
        const UartResult result = ReadToDrop(port, chunk, wait, n);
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

// Collects the reply to `command` into `reply`, our own echo taken off its front; on a fault
// the rest of the reply is left to Resync.
UartResult ReadReply(CUartPort& port, std::string_view command, char* reply,
                     const CUartDeadline& deadline) {
    CUartLine& line = *port.m_line;
    UartEchoState echo = UartEchoStart(command);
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
        UartFrameResult framed = UartFrameAfterEcho(command, echo, chunk, size, reply, length);
        if (echo == UartEchoState::Taken)
            port.m_bEchoSeen = true;
        if (framed.state == UartFrameState::Incomplete)
            continue;
        if (framed.state == UartFrameState::Complete) {
            // A module answers a command once: bytes already received behind the carriage
            // return are a second answer, and either may be the one to this command. Only what
            // has arrived is looked at; waiting for more would cost every healthy exchange. A
            // device error after a whole reply is the next exchange's to meet.
            if (UartLineRead(line, chunk, CHUNK, 0, size) != UART_OK || size == 0)
                return UART_OK;
            framed = {UartFrameState::Followed, 0};
        }
        // The line is in step once what was dropped ends with a carriage return. After a
        // second reply began inside this one, the rest of this one may still be on its way.
        bool ended = false;
        if (framed.state != UartFrameState::Joined) {
            ended = framed.consumed < size && chunk[size - 1] == '\r';
            if (DropBuffered(port, ended, deadline) != UART_OK)
                return UART_ERR_IO;
        }
        port.m_bResync = !ended;
        return framed.state == UartFrameState::TooLong ? UART_ERR_REPLY_TOO_LONG
                                                       : UART_ERR_BAD_REPLY;
    }
}

// Brings the line in step for a new command: the guard time after a timeout, the rest of a
// faulted reply, and then nothing left waiting.
UartResult PrepareLine(CUartPort& port, const CUartDeadline& deadline) {
    if (port.m_guard) {
        const UartResult guarded = KeepGuardTime(port, deadline);
        if (guarded != UART_OK)
            return guarded;
    }
    if (port.m_bResync) {
        const UartResult resynced = Resync(port, deadline);
        if (resynced != UART_OK)
            return resynced;
    }
    if (port.m_guard) {
        bool endsWithCr = false;
        const UartResult counted = DropBuffered(port, endsWithCr, CUartDeadline(UART_QUIET_MS));
        if (counted != UART_OK)
            return counted;
        port.m_guard.reset();
    }
    // A late reply to an earlier command must not pass for the answer to this one.
    return UartLinePurgeInput(*port.m_line) == UART_OK ? UART_OK : UART_ERR_IO;
}

UartResult RunExchange(CUartPort& port, const char* command, std::size_t length, char* reply,
                       const CUartDeadline& deadline) {
    const UartResult prepared = PrepareLine(port, deadline);
    if (prepared != UART_OK)
        return prepared;
    const UartResult sent = SendCommand(*port.m_line, command, length, deadline);
    if (sent != UART_OK) {
        port.m_bResync = sent == UART_ERR_TIMEOUT;
        return sent;
    }
    return ReadReply(port, std::string_view(command, length), reply, deadline);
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
        path = name + " is the relative path " + UartDisplayPath(written) +
               ", and the working directory is gone";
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

std::string UartDisplayPath(std::string_view path) {
#ifdef _WIN32
    return std::string(path);
#else
    // Linux paths are bytes: one that is no UTF-8 must not show as another path's name.
    static const char HEX[] = "0123456789ABCDEF";
    std::string shown;
    for (std::size_t i = 0; i < path.size();) {
        const std::size_t length = UartUtf8Length(path.substr(i));
        if (length > 0 && path[i] != '\\') {
            shown.append(path.substr(i, length));
            i += length;
            continue;
        }
        const auto byte = static_cast<unsigned char>(path[i++]);
        if (byte == '\\') {
            shown += "\\\\";
        } else {
            shown += "\\x";
            shown += HEX[byte >> 4];
            shown += HEX[byte & 0x0F];
        }
    }
    return shown;
#endif
}

std::string UartDevicePath(std::int32_t comPort) {
    std::string path;
    return UartResolveDevice(comPort, path) == UART_OK ? UartDisplayPath(path) : path;
}

std::string UartPortNote(std::int32_t comPort) {
    if (comPort < 1 || comPort > UART_MAX_PORT)
        return {};
    return g_notes[static_cast<std::size_t>(comPort)];
}

bool UartEchoSeen(std::int32_t comPort) {
    if (comPort < 1 || comPort > UART_MAX_PORT)
        return false;
    const CUartPort* const slot = g_ports[static_cast<std::size_t>(comPort)].get();
    return slot != nullptr && slot->m_bEchoSeen;
}

std::uint64_t UartLateBytes(std::int32_t comPort) {
    if (comPort < 1 || comPort > UART_MAX_PORT)
        return 0;
    const CUartPort* const slot = g_ports[static_cast<std::size_t>(comPort)].get();
    return slot != nullptr ? slot->m_nLateBytes : 0;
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
    if (result == UART_ERR_TIMEOUT)
        slot->m_guard.emplace(UART_GUARD_MS);
    if (result == UART_ERR_IO)
        UartLineClose(*slot->m_line); // opened again on the next exchange, so it can come back
    if (result != UART_OK)
        reply[0] = '\0';
    StoreLinkWord(linkWord, start);
    return result;
}

namespace {

// Linux and Windows name devices, permissions and port holders differently; the rest is alike.
const UartCodeHelp UART_CODE_HELP[] = {
#ifdef _WIN32
    {UART_ERR_NO_DEVICE, "no such device",
     "Check the COM number and NORVAK_COM<n>, that the adapter is plugged in and that Device "
     "Manager lists the port under Ports (COM & LPT); a USB adapter may get another COM number "
     "in another USB socket."},
    {UART_ERR_PERMISSION, "permission denied",
     "Windows refused the port to this user: ask the administrator for access to it (a service "
     "runs as its own account)."},
    {UART_ERR_BUSY, "port busy",
     "Another program holds the port (a terminal program, a modem or sync tool): close it and "
     "try again."},
#else
    {UART_ERR_NO_DEVICE, "no such device",
     "Check the COM number and NORVAK_COM<n>, that the adapter is plugged in and that the path "
     "exists and is a serial device (ls -l /dev/ttyUSB* /dev/serial/by-id/). A relative path is "
     "taken from the working directory and shown as the absolute path it became."},
    {UART_ERR_PERMISSION, "permission denied",
     "Add your user to the dialout group (sudo usermod -aG dialout $USER) and log in again."},
    {UART_ERR_BUSY, "port busy",
     "Another program holds the port: close it, or stop ModemManager or brltty if they took a "
     "USB adapter. A lock file in /run/lock counts as holding it while the process it names has "
     "the device open, or is another user's whose open files this user may not see, and for a "
     "few seconds while it is still empty."},
#endif
    {UART_ERR_SETTINGS, "line settings refused",
     "The device does not take this baud rate: choose one it supports and set the module to the "
     "same rate."},
    {UART_ERR_NOT_OPEN, "port not open or out of range", "Use a COM number from 1 to 255."},
    {UART_ERR_TIMEOUT, "timeout: no complete answer within 300 ms",
     "Check the module's power and wiring (transmit and receive crossed, ground), the address "
     "and the baud rate."},
    {UART_ERR_REPLY_TOO_LONG, "answer too long",
     "More than 19 characters came back: the baud rate is wrong, or another device talks on the "
     "line."},
    {UART_ERR_IO, "input/output error",
     "The device failed or went away (adapter pulled). Plug it back in; a running monitor "
     "reconnects by itself."},
    {UART_ERR_ARGUMENT, "bad command or reply area",
     "A program error, not a line fault: please report it."},
    {UART_ERR_BAD_REPLY, "answer held bytes that are not text, or two answers ran together",
     "Line noise or a wrong baud rate: check the baud rate, the cable and its screening."},
#ifdef _WIN32
    {UART_ERR_DEVICE_NAME, "NORVAK_COM<n> names no device",
     "The variable is set but empty, blank, begins or ends with a space, holds a control "
     "character or is too long to be a port name (the message says which): set it to the "
     "port's name (e.g. COM7), or unset it for COMn. A set variable never falls back to COMn."},
    {UART_ERR_STALE_LOCK, "stale lock file may not be removed",
     "Not used on Windows, which keeps no lock files for its ports."},
#else
    {UART_ERR_DEVICE_NAME, "NORVAK_COM<n> names no device",
     "The variable is set but empty, blank, begins or ends with a space, holds a control "
     "character or is too long to be a path, or the device node it leads to has a name that is "
     "not UTF-8 (the message says which): set it to the device's path, or unset it for the "
     "default port. A set variable never falls back to /dev/ttyS<n-1>."},
    {UART_ERR_STALE_LOCK, "stale lock file may not be removed",
     "A lock file in /run/lock (LCK..<device>) names no running program, or one that does not "
     "have the device open, but it belongs to another user (the service runs as a user of its "
     "own): remove it as root, e.g. sudo rm /run/lock/LCK..ttyUSB0. Stale lock files this user "
     "may remove are removed by themselves."},
#endif
};

} // namespace

std::span<const UartCodeHelp> UartCodeHelpTable() {
    return UART_CODE_HELP;
}

std::string UartCodeHelpLine(const UartCodeHelp& help) {
    std::string line = help.meaning;
    // "NORVAK_COM<n> ..." keeps its case; a word starting the line is capitalised.
    if (!line.empty() && line[0] >= 'a' && line[0] <= 'z')
        line[0] = static_cast<char>(line[0] - 'a' + 'A');
    return line + ". " + help.advice;
}

const char* UartResultText(std::uint16_t code) {
    // Built once from the table, so the messages, the help and the README say the same.
    static const std::map<std::uint16_t, std::string> TEXTS = [] {
        std::map<std::uint16_t, std::string> texts;
        for (const UartCodeHelp& help : UART_CODE_HELP)
            texts[help.code] = UartCodeHelpLine(help);
        return texts;
    }();
    if (code == UART_OK)
        return "Success.";
    const auto it = TEXTS.find(code);
    return it != TEXTS.end() ? it->second.c_str() : "Unknown serial-line result code.";
}
