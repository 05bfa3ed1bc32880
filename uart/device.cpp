// Qt and system failures to result codes.
#include "uart/device.h"

#include <cerrno>

// A nonzero errno is settled entirely by the first switch, whose default also returns, so the Qt
// error and `accessChecked` count only when `systemError` is 0. That lets UartLineOpen pass
// QSerialPort::NoError along with an errno without the failure being read as success.
UartResult UartMapError(QSerialPort::SerialPortError error, int systemError, bool accessChecked) {
    if (systemError != 0) {
        switch (systemError) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
        case ENOTTY:
        case ELOOP:
            return UART_ERR_NO_DEVICE;
        case ENAMETOOLONG:
            return UART_ERR_DEVICE_NAME;
        case EACCES:
        case EPERM:
        case EROFS:
            return UART_ERR_PERMISSION;
        // flock with LOCK_NB fails with EWOULDBLOCK when another open holds the device, so
        // UartLineOpen's lock failure comes out as busy, not as an I/O error.
        case EBUSY:
        case EWOULDBLOCK:
            return UART_ERR_BUSY;
        case EINVAL:
            return UART_ERR_SETTINGS;
        case ETIMEDOUT:
            return UART_ERR_TIMEOUT;
        default:
            return UART_ERR_IO;
        }
    }
    switch (error) {
    case QSerialPort::NoError:
        return UART_OK;
    case QSerialPort::DeviceNotFoundError:
        return UART_ERR_NO_DEVICE;
    case QSerialPort::PermissionError:
        // Qt reports its lock file and an exclusive open (EBUSY) as permission errors too.
        return accessChecked ? UART_ERR_BUSY : UART_ERR_PERMISSION;
    case QSerialPort::OpenError:
        return UART_ERR_BUSY;
    case QSerialPort::UnsupportedOperationError:
        return UART_ERR_SETTINGS;
    case QSerialPort::TimeoutError:
        return UART_ERR_TIMEOUT;
    case QSerialPort::NotOpenError:
        return UART_ERR_NOT_OPEN;
    default: // read, write, resource and unknown errors
        return UART_ERR_IO;
    }
}
