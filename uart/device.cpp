// COM port numbers to absolute device paths, and Qt and system failures to result codes.
#include "uart/device.h"

#include <QFileInfo>

#include <cerrno>
#include <string>

QString UartOpenPath(std::int32_t comPort) {
    const std::string path = UartDevicePath(comPort);
    if (path.empty())
        return {};
    // Qt would read a bare name as one under /dev; a link stays a link, so a re-pointed
    // link (adapter back, simulator restarted) is followed on the next open.
    return QFileInfo(QString::fromLocal8Bit(path.c_str())).absoluteFilePath();
}

UartResult UartMapError(QSerialPort::SerialPortError error, int systemError, bool accessChecked) {
    if (systemError != 0) {
        switch (systemError) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
        case ENOTTY:
            return UART_ERR_NO_DEVICE;
        case EACCES:
        case EPERM:
        case EROFS:
            return UART_ERR_PERMISSION;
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
