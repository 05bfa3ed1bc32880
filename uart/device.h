// Device naming and error mapping of the serial-line library.
#pragma once

#include "uart/uart.h"

#include <QSerialPort>
#include <QString>

// Absolute path to open for COM port `comPort`: UartDevicePath made absolute against the
// working directory, links kept as they are (empty when out of range).
QString UartOpenPath(std::int32_t comPort);

// The one mapping from failures to result codes: a system errno when `systemError` is not 0,
// else Qt's serial port error. `accessChecked` says that read/write access to the device was
// already confirmed, so Qt's permission error can only be a lock held by someone else.
UartResult UartMapError(QSerialPort::SerialPortError error, int systemError, bool accessChecked);
