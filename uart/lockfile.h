// The lock file Qt Serial Port takes for a device (LCK..<name> in /run/lock), and what to do
// with one that is already there before Qt looks at it.
#pragma once

#include "uart/uart.h"

#include <QString>

#include <string>

// Where Qt Serial Port keeps the lock file for the device at absolute `devicePath`.
QString UartLockFilePath(const QString& devicePath);

// Clears the way for Qt's lock on `devicePath`. UART_OK when there is no lock file or it was
// stale and is removed; UART_ERR_BUSY when a running process holds it (or may: its open files
// are hidden from this user) or its owner is still writing it; UART_ERR_STALE_LOCK when it is
// stale but this user may not remove it. `note` says what was found and done.
UartResult UartClearStaleLock(const QString& devicePath, std::string& note);
