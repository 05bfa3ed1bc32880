// Win32 errors as the serial library's result codes.
#include "uart/error_win.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

struct ErrorCase {
    DWORD error;
    UartResult code;
};

TEST(UartWin32Errors, EachErrorHasItsCode) {
    for (const ErrorCase& c : {
             ErrorCase{ERROR_SUCCESS, UART_OK},
             ErrorCase{ERROR_FILE_NOT_FOUND, UART_ERR_NO_DEVICE},
             ErrorCase{ERROR_PATH_NOT_FOUND, UART_ERR_NO_DEVICE},
             ErrorCase{ERROR_INVALID_NAME, UART_ERR_NO_DEVICE},
             // Windows opens a COM port for one program only: a refusal means it is held.
             ErrorCase{ERROR_ACCESS_DENIED, UART_ERR_BUSY},
             ErrorCase{ERROR_SHARING_VIOLATION, UART_ERR_BUSY},
             ErrorCase{ERROR_INVALID_PARAMETER, UART_ERR_SETTINGS},
             ErrorCase{ERROR_SEM_TIMEOUT, UART_ERR_TIMEOUT},
             // A pulled adapter: the port is closed and opened again on the next exchange.
             ErrorCase{ERROR_BAD_COMMAND, UART_ERR_IO},
             ErrorCase{ERROR_OPERATION_ABORTED, UART_ERR_IO},
             ErrorCase{ERROR_GEN_FAILURE, UART_ERR_IO},
             ErrorCase{ERROR_DEVICE_NOT_CONNECTED, UART_ERR_IO},
             ErrorCase{ERROR_DEVICE_REMOVED, UART_ERR_IO},
             ErrorCase{ERROR_BROKEN_PIPE, UART_ERR_IO},
             ErrorCase{ERROR_NOT_READY, UART_ERR_IO},
             ErrorCase{ERROR_INVALID_HANDLE, UART_ERR_IO},
         })
        EXPECT_EQ(UartMapWin32Error(c.error), c.code) << "Win32 error " << c.error;
}

} // namespace
