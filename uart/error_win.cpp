// Win32 errors to result codes.
#include "uart/error_win.h"

#include <windows.h>

// Sorts a Win32 error into a result code with one stateless switch; codes not listed become the
// I/O error. It does not call GetLastError itself, so the caller must fetch the code before
// another API call replaces it.
UartResult UartMapWin32Error(std::uint32_t error) {
    switch (error) {
    // The backend's LastError turns this OK into UART_ERR_IO, because it asks only after a call
    // has failed.
    case ERROR_SUCCESS:
        return UART_OK;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
        return UART_ERR_NO_DEVICE;
    case ERROR_FILENAME_EXCED_RANGE:
        return UART_ERR_DEVICE_NAME;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
    case ERROR_PIPE_BUSY:
        return UART_ERR_BUSY;
    case ERROR_INVALID_PARAMETER:
    case ERROR_NOT_SUPPORTED:
        return UART_ERR_SETTINGS;
    case ERROR_SEM_TIMEOUT:
    case ERROR_TIMEOUT:
    case WAIT_TIMEOUT:
        return UART_ERR_TIMEOUT;
    default:
        // ERROR_BAD_COMMAND, ERROR_OPERATION_ABORTED, ERROR_GEN_FAILURE,
        // ERROR_DEVICE_NOT_CONNECTED, ERROR_DEVICE_REMOVED, ERROR_INVALID_HANDLE and the rest:
        // the device failed or went away.
        return UART_ERR_IO;
    }
}
