// Error mapping of the serial-line library's Qt backend.
#pragma once

#include "uart/uart.h"

#include <QSerialPort>

// The one mapping from failures to result codes: a system errno when `systemError` is not 0,
// else Qt's serial port error. `accessChecked` says that read/write access to the device was
// already confirmed, so Qt's permission error can only be a lock held by someone else.
UartResult UartMapError(QSerialPort::SerialPortError error, int systemError, bool accessChecked);
