// Serial-line library: open, close and one command/reply exchange on Qt Serial Port's
// blocking API. Everything runs on the caller's thread; call the entries from one thread.
#include "uart/uart.h"

#include "uart/device.h"
#include "uart/framing.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QSerialPort>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The discarding after a faulted exchange (UART_QUIET_MS) never takes longer than this, nor
// more than a third of the exchange's own timeout.
constexpr int MAX_RESYNC_MS = 100;
// Module commands are at most 8 characters; anything near this long is not one.
constexpr std::size_t MAX_COMMAND = 64;
constexpr int CHUNK = 64;
constexpr qint64 MAX_LINK_WORD = 0xFFFF;

// One port opened here: its settings, its device, and whether the line is out of step.
struct CUartPort {
    QString m_strPath; // the configured path, opened again after a device error
    QSerialPort m_serial;
    dev_t m_device = 0;     // the character device, to refuse a second open through an alias
    bool m_bResync = false; // the last exchange faulted and left part of a reply behind
    bool m_bInCall = false; // the library itself is waiting on the port
};

std::array<std::unique_ptr<CUartPort>, UART_MAX_PORT + 1> g_ports;

// Marks the port as used by the library for the length of one entry.
class CInCall {
public:
    explicit CInCall(CUartPort& port) : m_port(port) { m_port.m_bInCall = true; }
    ~CInCall() { m_port.m_bInCall = false; }
    CInCall(const CInCall&) = delete;
    CInCall& operator=(const CInCall&) = delete;

private:
    CUartPort& m_port;
};

bool HeldElsewhere(const CUartPort& self, dev_t device) {
    for (const auto& port : g_ports) {
        if (port && port.get() != &self && port->m_serial.isOpen() && port->m_device == device)
            return true;
    }
    return false;
}

void CloseDevice(CUartPort& port) {
    if (port.m_serial.isOpen())
        port.m_serial.close();
    port.m_serial.clearError();
    port.m_device = 0;
}

// Opens the configured path with the port's settings, exclusively, with no input waiting.
UartResult OpenDevice(CUartPort& port) {
    const QByteArray path = QFile::encodeName(port.m_strPath);
    struct stat info = {};
    if (::stat(path.constData(), &info) != 0)
        return UartMapError(QSerialPort::NoError, errno, false);
    if (!S_ISCHR(info.st_mode))
        return UART_ERR_NO_DEVICE;
    if (HeldElsewhere(port, info.st_rdev))
        return UART_ERR_BUSY;
    if (::access(path.constData(), R_OK | W_OK) != 0)
        return UartMapError(QSerialPort::NoError, errno, false);

    port.m_serial.clearError();
    if (!port.m_serial.open(QIODevice::ReadWrite)) {
        const UartResult result = UartMapError(port.m_serial.error(), 0, true);
        CloseDevice(port);
        return result;
    }
    // Qt's lock file only guards the same path, and TIOCEXCL does not stop root; a lock on
    // the device itself also catches another copy of this library behind a different path.
    if (::flock(port.m_serial.handle(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        CloseDevice(port);
        return UartMapError(QSerialPort::NoError, error, true);
    }
    // Qt does not drop what waited on the line before the open.
    if (!port.m_serial.clear(QSerialPort::Input)) {
        CloseDevice(port);
        return UART_ERR_IO;
    }
    port.m_serial.clearError();
    port.m_device = info.st_rdev;
    port.m_bResync = false;
    return UART_OK;
}

bool SetLine(QSerialPort& serial, std::int32_t baud, std::int32_t dataBits, std::int32_t parity,
             std::int32_t stopBits) {
    if (baud <= 0 || dataBits < 5 || dataBits > 8 || parity < 0 || parity > 2 || stopBits < 0 ||
        stopBits > 2)
        return false;
    constexpr std::array<QSerialPort::Parity, 3> parities = {
        QSerialPort::NoParity, QSerialPort::OddParity, QSerialPort::EvenParity};
    constexpr std::array<QSerialPort::StopBits, 3> stops = {
        QSerialPort::OneStop, QSerialPort::OneAndHalfStop, QSerialPort::TwoStop};
    return serial.setBaudRate(baud) &&
           serial.setDataBits(static_cast<QSerialPort::DataBits>(dataBits)) &&
           serial.setParity(parities[static_cast<std::size_t>(parity)]) &&
           serial.setStopBits(stops[static_cast<std::size_t>(stopBits)]) &&
           serial.setFlowControl(QSerialPort::NoFlowControl);
}

// What a failed wait means: out of time, or the device is gone.
UartResult WaitFailure(const QSerialPort& serial, const QDeadlineTimer& deadline) {
    const QSerialPort::SerialPortError error = serial.error();
    if (error == QSerialPort::TimeoutError ||
        (error == QSerialPort::NoError && deadline.hasExpired()))
        return UART_ERR_TIMEOUT;
    return UART_ERR_IO;
}

// Drops everything buffered; true when a carriage return was among it.
bool DropBuffered(QSerialPort& serial) {
    bool sawCr = false;
    char chunk[CHUNK];
    for (qint64 n = serial.read(chunk, CHUNK); n > 0; n = serial.read(chunk, CHUNK))
        sawCr = sawCr || UartHasCarriageReturn(chunk, static_cast<std::size_t>(n));
    return sawCr;
}

// Reads on to the end of a faulted reply, or until the line is quiet, within a short bound.
UartResult Resync(CUartPort& port, const QDeadlineTimer& deadline) {
    const qint64 bound = std::min<qint64>(MAX_RESYNC_MS, deadline.remainingTime() / 3);
    const QDeadlineTimer end(bound);
    port.m_bResync = false;
    while (!DropBuffered(port.m_serial)) {
        const qint64 wait = std::min<qint64>(UART_QUIET_MS, end.remainingTime());
        if (wait <= 0)
            return UART_OK;
        port.m_serial.clearError();
        if (!port.m_serial.waitForReadyRead(static_cast<int>(wait)))
            return WaitFailure(port.m_serial, deadline) == UART_ERR_TIMEOUT ? UART_OK : UART_ERR_IO;
    }
    return UART_OK;
}

UartResult SendCommand(QSerialPort& serial, const char* command, std::size_t length,
                       const QDeadlineTimer& deadline) {
    char out[MAX_COMMAND + 1];
    std::memcpy(out, command, length);
    out[length] = '\r';
    const auto size = static_cast<qint64>(length + 1);
    serial.clearError();
    if (serial.write(out, size) != size)
        return UART_ERR_IO;
    while (serial.bytesToWrite() > 0) {
        const qint64 remaining = deadline.remainingTime();
        if (remaining <= 0)
            return UART_ERR_TIMEOUT;
        serial.clearError();
        if (!serial.waitForBytesWritten(static_cast<int>(remaining)))
            return WaitFailure(serial, deadline);
    }
    return UART_OK;
}

// Collects one reply into `reply`; on a fault the rest of the reply is left to Resync.
UartResult ReadReply(CUartPort& port, char* reply, const QDeadlineTimer& deadline) {
    QSerialPort& serial = port.m_serial;
    int length = 0;
    char chunk[CHUNK];
    for (;;) {
        const qint64 n = serial.read(chunk, CHUNK);
        if (n < 0)
            return UART_ERR_IO;
        if (n > 0) {
            const auto size = static_cast<std::size_t>(n);
            const UartFrameResult framed = UartFrameReply(chunk, size, reply, length);
            if (framed.state == UartFrameState::Complete)
                return UART_OK;
            if (framed.state != UartFrameState::Incomplete) {
                // The carriage return after a second reply ends that one; the rest of the reply
                // it cut into may still be on its way, so the next exchange waits it out.
                const bool ended =
                    framed.state != UartFrameState::Joined &&
                    (UartHasCarriageReturn(chunk + framed.consumed, size - framed.consumed) ||
                     DropBuffered(serial));
                port.m_bResync = !ended;
                return framed.state == UartFrameState::TooLong ? UART_ERR_REPLY_TOO_LONG
                                                               : UART_ERR_BAD_REPLY;
            }
            continue;
        }
        const qint64 remaining = deadline.remainingTime();
        if (remaining <= 0) {
            port.m_bResync = true;
            return UART_ERR_TIMEOUT;
        }
        serial.clearError();
        if (!serial.waitForReadyRead(static_cast<int>(remaining))) {
            const UartResult result = WaitFailure(serial, deadline);
            port.m_bResync = result == UART_ERR_TIMEOUT;
            if (result != UART_ERR_TIMEOUT || deadline.hasExpired())
                return result;
        }
    }
}

UartResult RunExchange(CUartPort& port, const char* command, std::size_t length, char* reply,
                       const QDeadlineTimer& deadline) {
    if (port.m_bResync) {
        const UartResult resynced = Resync(port, deadline);
        if (resynced != UART_OK)
            return resynced;
    }
    // A late reply to an earlier command must not pass for the answer to this one: drop
    // what Qt buffered and what still waits in the kernel.
    if (!port.m_serial.clear(QSerialPort::Input))
        return UART_ERR_IO;
    const UartResult sent = SendCommand(port.m_serial, command, length, deadline);
    if (sent != UART_OK) {
        port.m_bResync = sent == UART_ERR_TIMEOUT;
        return sent;
    }
    return ReadReply(port, reply, deadline);
}

void StoreLinkWord(std::uint16_t* linkWord, const QElapsedTimer& clock) {
    if (linkWord != nullptr)
        *linkWord = static_cast<std::uint16_t>(std::min(clock.elapsed(), MAX_LINK_WORD));
}

} // namespace

std::uint16_t UartOpen(std::int32_t comPort, std::int32_t baud, std::int32_t dataBits,
                       std::int32_t parity, std::int32_t stopBits) {
    if (comPort < 1 || comPort > UART_MAX_PORT)
        return UART_ERR_NOT_OPEN;
    UartClose(static_cast<std::uint8_t>(comPort));

    auto port = std::make_unique<CUartPort>();
    port->m_strPath = UartOpenPath(comPort);
    port->m_serial.setPortName(port->m_strPath);
    if (!SetLine(port->m_serial, baud, dataBits, parity, stopBits))
        return UART_ERR_SETTINGS;
    // Between exchanges the caller's event loop drives the port; a device that went away
    // would then report read errors without end, so close it at the first one.
    CUartPort* raw = port.get();
    QObject::connect(&port->m_serial, &QSerialPort::errorOccurred, &port->m_serial,
                     [raw](QSerialPort::SerialPortError error) {
                         if (!raw->m_bInCall && raw->m_serial.isOpen() &&
                             (error == QSerialPort::ReadError || error == QSerialPort::WriteError ||
                              error == QSerialPort::ResourceError))
                             CloseDevice(*raw);
                     });
    UartResult result = UART_OK;
    {
        const CInCall inCall(*port);
        result = OpenDevice(*port);
    }
    if (result != UART_OK)
        return result;
    g_ports[static_cast<std::size_t>(comPort)] = std::move(port);
    return UART_OK;
}

std::uint16_t UartClose(std::uint8_t port) {
    std::unique_ptr<CUartPort>& slot = g_ports[port];
    if (port == 0 || !slot)
        return UART_ERR_NOT_OPEN;
    CloseDevice(*slot);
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

    QElapsedTimer clock;
    clock.start();
    const QDeadlineTimer deadline(timeoutMs);
    const CInCall inCall(*slot);
    UartResult result = UART_OK;
    if (!slot->m_serial.isOpen())
        result = OpenDevice(*slot); // the device went away earlier: try its path again
    if (result == UART_OK)
        result = RunExchange(*slot, command, length, reply, deadline);
    if (result == UART_ERR_IO)
        CloseDevice(*slot); // opened again on the next exchange, so it can come back
    if (result != UART_OK)
        reply[0] = '\0';
    StoreLinkWord(linkWord, clock);
    return result;
}

const char* UartResultText(std::uint16_t code) {
    switch (code) {
    case UART_OK:
        return "Success.";
    case UART_ERR_NO_DEVICE:
        return "No serial device at that path: check the cable or USB adapter, the COM port "
               "number, or set NORVAK_COM<n> to the device (e.g. NORVAK_COM1=/dev/ttyUSB0).";
    case UART_ERR_PERMISSION:
        return "Permission denied on the serial device: add your user to the dialout group "
               "(sudo usermod -aG dialout $USER) and log in again.";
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
    default:
        return "Unknown serial-line result code.";
    }
}
