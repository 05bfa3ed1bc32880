// Win32 errors of the serial-line library's Windows backend, as result codes.
#pragma once

#include "uart/uart.h"

#include <cstdint>

// The one mapping from a Win32 error (GetLastError) to a result code. Windows opens a COM
// port for one program only, so a refused open is the busy code, not a permission error;
// errors of a device that went away are UART_ERR_IO, after which the port is opened again.
UartResult UartMapWin32Error(std::uint32_t error);
