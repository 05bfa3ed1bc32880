// Serial-line backend on Qt Serial Port's blocking API (Linux): exclusive open, lock on the
// device, and the waits of one exchange.
#include "uart/line.h"

#include "uart/device.h"
#include "uart/lockfile.h"
#include "uart/usblatency.h"

#include <QFile>
#include <QSerialPort>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

struct CUartLine {
    std::string m_path; // the configured path's bytes, opened again after a device error
    QSerialPort m_serial;
    bool m_bInCall = false; // the library itself is waiting on the port
};

namespace {

// Marks the port as used by the library for the length of one backend call.
class CInCall {
public:
    explicit CInCall(CUartLine& line) : m_line(line) { m_line.m_bInCall = true; }
    ~CInCall() { m_line.m_bInCall = false; }
    CInCall(const CInCall&) = delete;
    CInCall& operator=(const CInCall&) = delete;

private:
    CUartLine& m_line;
};

// True unless the device at `path` opens and is no terminal (/dev/null, a sound card): Qt
// reports those as refused line settings or an I/O error.
bool MayBeTerminal(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true;
    const bool terminal = ::isatty(fd) != 0;
    ::close(fd);
    return terminal;
}

// True when Qt, which names ports by QString, opens exactly the file at `path`.
bool QtNamesExactly(const std::string& path) {
    const QByteArray bytes = QByteArray::fromStdString(path);
    return QFile::encodeName(QFile::decodeName(bytes)) == bytes;
}

// The path Qt is given for the device at `path` (bytes): the path itself, or where its links
// lead when its bytes are no UTF-8. Qt would open another file for those (each stray byte made
// U+FFFD, so "d\xFF" opens "d\xEF\xBF\xBD"); an open through /proc/self/fd would name the lock
// file after a descriptor number, shared by every process. UART_ERR_DEVICE_NAME when the device
// node's own path is no UTF-8 either.
UartResult QtPath(const std::string& path, QString& name, std::string& note) {
    if (QtNamesExactly(path)) {
        name = QFile::decodeName(QByteArray::fromStdString(path));
        return UART_OK;
    }
    char* const real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr)
        return UartMapError(QSerialPort::NoError, errno, false);
    const std::string resolved = real;
    std::free(real);
    if (!QtNamesExactly(resolved)) {
        note = "the device " + UartDisplayPath(resolved) + " has a name that is not UTF-8";
        return UART_ERR_DEVICE_NAME;
    }
    name = QFile::decodeName(QByteArray::fromStdString(resolved));
    return UART_OK;
}

// True when the open descriptor `fd` is the device node `path` names now: a link re-pointed
// during the open must not leave another device open under its name.
bool IsTheNamedDevice(int fd, const std::string& path) {
    struct stat open = {};
    struct stat named = {};
    return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino &&
           open.st_rdev == named.st_rdev;
}

bool SetLine(QSerialPort& serial, const CUartSettings& settings) {
    constexpr std::array<QSerialPort::Parity, 3> parities = {
        QSerialPort::NoParity, QSerialPort::OddParity, QSerialPort::EvenParity};
    constexpr std::array<QSerialPort::StopBits, 3> stops = {
        QSerialPort::OneStop, QSerialPort::OneAndHalfStop, QSerialPort::TwoStop};
    return serial.setBaudRate(settings.baud) &&
           serial.setDataBits(static_cast<QSerialPort::DataBits>(settings.dataBits)) &&
           serial.setParity(parities[static_cast<std::size_t>(settings.parity)]) &&
           serial.setStopBits(stops[static_cast<std::size_t>(settings.stopBits)]) &&
           serial.setFlowControl(QSerialPort::NoFlowControl);
}

// Adds `more` to the port's note, after what it says already.
void AddNote(std::string& note, const std::string& more) {
    if (more.empty())
        return;
    if (!note.empty())
        note += "; ";
    note += more;
}

// What a failed wait until `end` means: out of time, or the device is gone.
UartResult WaitFailure(const QSerialPort& serial, const CUartDeadline& end) {
    const QSerialPort::SerialPortError error = serial.error();
    if (error == QSerialPort::TimeoutError || (error == QSerialPort::NoError && end.Expired()))
        return UART_ERR_TIMEOUT;
    return UART_ERR_IO;
}

} // namespace

void CUartLineDeleter::operator()(CUartLine* line) const {
    UartLineClose(*line);
    delete line;
}

CUartLinePtr UartLineCreate(const std::string& path, const CUartSettings& settings) {
    CUartLinePtr line(new CUartLine);
    line->m_path = path;
    if (!SetLine(line->m_serial, settings))
        return nullptr;
    // Between exchanges the caller's event loop drives the port; a device that went away
    // would then report read errors without end, so close it at the first one.
    CUartLine* raw = line.get();
    QObject::connect(&line->m_serial, &QSerialPort::errorOccurred, &line->m_serial,
                     [raw](QSerialPort::SerialPortError error) {
                         if (!raw->m_bInCall && raw->m_serial.isOpen() &&
                             (error == QSerialPort::ReadError || error == QSerialPort::WriteError ||
                              error == QSerialPort::ResourceError))
                             UartLineClose(*raw);
                     });
    return line;
}

UartResult UartLineOpen(CUartLine& line, std::string& note) {
    const CInCall inCall(line);
    const std::string& path = line.m_path;
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0)
        return UartMapError(QSerialPort::NoError, errno, false);
    if (!S_ISCHR(info.st_mode))
        return UART_ERR_NO_DEVICE;
    if (::access(path.c_str(), R_OK | W_OK) != 0)
        return UartMapError(QSerialPort::NoError, errno, false);
    QString name;
    const UartResult named = QtPath(path, name, note);
    if (named != UART_OK)
        return named;
    line.m_serial.setPortName(name);

    const UartResult locked = UartClearStaleLock(name, note);
    if (locked != UART_OK)
        return locked;

    line.m_serial.clearError();
    if (!line.m_serial.open(QIODevice::ReadWrite)) {
        UartResult result = UartMapError(line.m_serial.error(), 0, true);
        UartLineClose(line);
        if ((result == UART_ERR_SETTINGS || result == UART_ERR_IO) && !MayBeTerminal(path))
            result = UART_ERR_NO_DEVICE;
        return result;
    }
    if (!IsTheNamedDevice(line.m_serial.handle(), path)) {
        UartLineClose(line);
        note = UartDisplayPath(path) + " was pointed at another device while it was opened";
        return UART_ERR_NO_DEVICE;
    }
    // Qt's lock file only guards the same path, and TIOCEXCL does not stop root; a lock on
    // the device itself catches a second open through another path, in this process (each
    // open is its own lock holder) or another.
    if (::flock(line.m_serial.handle(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        UartLineClose(line);
        if (error == EWOULDBLOCK)
            note = "another open of the device holds it locked: " + UartDisplayPath(path);
        return UartMapError(QSerialPort::NoError, error, true);
    }
    // Qt does not drop what waited on the line before the open.
    if (!line.m_serial.clear(QSerialPort::Input)) {
        UartLineClose(line);
        return UART_ERR_IO;
    }
    line.m_serial.clearError();
    AddNote(note, UartLatencyNote(UART_SYSFS_ROOT, UartNodeName(path)));
    return UART_OK;
}

bool UartLineIsOpen(const CUartLine& line) {
    return line.m_serial.isOpen();
}

void UartLineClose(CUartLine& line) {
    if (line.m_serial.isOpen())
        line.m_serial.close();
    line.m_serial.clearError();
}

UartResult UartLinePurgeInput(CUartLine& line) {
    const CInCall inCall(line);
    // Both what Qt buffered and what still waits in the kernel.
    return line.m_serial.clear(QSerialPort::Input) ? UART_OK : UART_ERR_IO;
}

UartResult UartLineWrite(CUartLine& line, const char* data, std::size_t size,
                         const CUartDeadline& deadline) {
    const CInCall inCall(line);
    QSerialPort& serial = line.m_serial;
    const auto length = static_cast<qint64>(size);
    serial.clearError();
    if (serial.write(data, length) != length)
        return UART_ERR_IO;
    while (serial.bytesToWrite() > 0) {
        const std::int64_t remaining = deadline.RemainingMs();
        if (remaining <= 0)
            return UART_ERR_TIMEOUT;
        serial.clearError();
        if (!serial.waitForBytesWritten(static_cast<int>(remaining)))
            return WaitFailure(serial, deadline);
    }
    return UART_OK;
}

UartResult UartLineRead(CUartLine& line, char* data, std::size_t capacity, std::int64_t waitMs,
                        std::size_t& received) {
    const CInCall inCall(line);
    QSerialPort& serial = line.m_serial;
    received = 0;
    const auto max = static_cast<qint64>(capacity);
    qint64 n = serial.read(data, max);
    // Qt fetches from the kernel only when it waits: a wait of 0 still takes what has arrived.
    if (n == 0 && waitMs >= 0) {
        const CUartDeadline end(waitMs);
        serial.clearError();
        if (!serial.waitForReadyRead(static_cast<int>(waitMs)))
            return WaitFailure(serial, end) == UART_ERR_TIMEOUT ? UART_OK : UART_ERR_IO;
        n = serial.read(data, max);
    }
    if (n < 0)
        return UART_ERR_IO;
    received = static_cast<std::size_t>(n);
    return UART_OK;
}
