// Serial-line backend on the Win32 communications API: \\.\COMn opened for this program
// alone, overlapped I/O, and every wait bounded by the caller's time.
#include "uart/line.h"

#include "uart/error_win.h"

#include <windows.h>

#include <algorithm>
#include <string>

struct CUartLine {
    std::wstring m_strPath; // device path, opened again after a device error
    CUartSettings m_settings{};
    HANDLE m_hPort = INVALID_HANDLE_VALUE;
    HANDLE m_hEvent = nullptr;   // completion of the one overlapped operation at a time
    DWORD m_dwReadWaitMs = 0;    // read timeout set on the port...
    bool m_bTimeoutsSet = false; // ...if any
};

namespace {

// Driver buffer sizes: far more than one exchange needs, so a burst of line noise is kept
// whole until it is purged.
constexpr DWORD QUEUE_SIZE = 4096;
// A read of what has arrived returns at once; this only bounds a driver that would wait.
constexpr DWORD IMMEDIATE_BOUND_MS = 50;

// "COM7" and the like name a device in \\.\; anything else is taken as it stands.
std::wstring DeviceName(const std::string& path) {
    std::string name = path;
    if (name.find_first_of("\\/:") == std::string::npos)
        name = "\\\\.\\" + name;
    const int size = MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, nullptr, 0);
    if (size <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, wide.data(), size);
    wide.resize(static_cast<std::size_t>(size - 1));
    return wide;
}

// The code of the failure GetLastError holds (never UART_OK: a call did fail).
UartResult LastError() {
    const UartResult result = UartMapWin32Error(GetLastError());
    return result == UART_OK ? UART_ERR_IO : result;
}

bool SetLine(HANDLE port, const CUartSettings& settings) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port, &dcb))
        return false;
    dcb.BaudRate = static_cast<DWORD>(settings.baud);
    dcb.ByteSize = static_cast<BYTE>(settings.dataBits);
    // Our parity and stop-bit numbers are Windows' own (NOPARITY.., ONESTOPBIT..).
    dcb.Parity = static_cast<BYTE>(settings.parity);
    dcb.StopBits = static_cast<BYTE>(settings.stopBits);
    dcb.fBinary = TRUE;
    dcb.fParity = settings.parity != NOPARITY;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;         // a NUL must reach the framing, which refuses it
    dcb.fAbortOnError = FALSE; // a framing error must not stall every later read
    return SetCommState(port, &dcb) != 0;
}

// Sets the port's read timeouts: `waitMs` 0 makes a read return at once with what has
// arrived; otherwise a read of one byte waits up to `waitMs` for it.
bool SetReadWait(CUartLine& line, DWORD waitMs) {
    if (line.m_bTimeoutsSet && line.m_dwReadWaitMs == waitMs)
        return true;
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = waitMs == 0 ? MAXDWORD : 0;
    timeouts.ReadTotalTimeoutConstant = waitMs;
    // Writes are bounded by the wait on their completion instead.
    line.m_bTimeoutsSet = SetCommTimeouts(line.m_hPort, &timeouts) != 0;
    line.m_dwReadWaitMs = waitMs;
    return line.m_bTimeoutsSet;
}

DWORD WaitMs(std::int64_t ms) {
    return ms <= 0 ? 0 : ms >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(ms);
}

// Whether the overlapped call that returned `started` is under way: OK when it finished at
// once or is pending, else its error.
UartResult Started(BOOL started, bool& pending) {
    pending = false;
    if (started)
        return UART_OK;
    if (GetLastError() != ERROR_IO_PENDING)
        return LastError();
    pending = true;
    return UART_OK;
}

// Finishes an overlapped operation: waits up to `waitMs` while it is `pending`, then cancels
// it. `done` receives the bytes it moved; UART_ERR_TIMEOUT says it was cut off.
UartResult Finish(CUartLine& line, OVERLAPPED& overlapped, bool pending, DWORD waitMs,
                  DWORD& done) {
    done = 0;
    bool cut = false;
    if (pending && WaitForSingleObject(overlapped.hEvent, waitMs) != WAIT_OBJECT_0) {
        CancelIoEx(line.m_hPort, &overlapped);
        cut = true;
    }
    if (!GetOverlappedResult(line.m_hPort, &overlapped, &done, TRUE)) {
        const DWORD error = GetLastError();
        if (error == ERROR_OPERATION_ABORTED && cut)
            return UART_ERR_TIMEOUT;
        SetLastError(error);
        return LastError();
    }
    return cut ? UART_ERR_TIMEOUT : UART_OK;
}

OVERLAPPED Overlapped(const CUartLine& line) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = line.m_hEvent;
    ResetEvent(line.m_hEvent);
    return overlapped;
}

// Runs the overlapped read or write that returned `started` on `overlapped` to its end,
// cancelling it after `waitMs`; `done` receives the bytes it moved. One cut off gives
// UART_ERR_TIMEOUT, or UART_OK when `timeoutEnds` (a read that the port's timeout ends).
UartResult Complete(CUartLine& line, OVERLAPPED& overlapped, BOOL started, DWORD waitMs,
                    bool timeoutEnds, DWORD& done) {
    done = 0;
    bool pending = false;
    const UartResult result = Started(started, pending);
    if (result != UART_OK)
        return result;
    const UartResult finished = Finish(line, overlapped, pending, waitMs, done);
    return timeoutEnds && finished == UART_ERR_TIMEOUT ? UART_OK : finished;
}

// Reads up to `capacity` bytes as the port's timeouts allow (SetReadWait), within `boundMs`.
UartResult ReadSome(CUartLine& line, char* data, std::size_t capacity, DWORD boundMs,
                    std::size_t& received) {
    OVERLAPPED overlapped = Overlapped(line);
    const BOOL started =
        ReadFile(line.m_hPort, data, static_cast<DWORD>(capacity), nullptr, &overlapped);
    DWORD read = 0;
    // The port's timeout ends the read; the bound only guards against a driver that waits on.
    const UartResult result = Complete(line, overlapped, started, boundMs, true, read);
    received = read;
    return result;
}

// Takes what has arrived, up to `capacity` bytes, without waiting: the driver says how much
// that is, so the read never waits for more.
UartResult ReadArrived(CUartLine& line, char* data, std::size_t capacity, std::size_t& received) {
    received = 0;
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(line.m_hPort, &errors, &status))
        return LastError();
    if (status.cbInQue == 0)
        return UART_OK;
    if (!SetReadWait(line, 0))
        return LastError();
    const std::size_t size = std::min<std::size_t>(capacity, status.cbInQue);
    return ReadSome(line, data, size, IMMEDIATE_BOUND_MS, received);
}

} // namespace

void CUartLineDeleter::operator()(CUartLine* line) const {
    UartLineClose(*line);
    if (line->m_hEvent != nullptr)
        CloseHandle(line->m_hEvent);
    delete line;
}

CUartLinePtr UartLineCreate(const std::string& path, const CUartSettings& settings) {
    CUartLinePtr line(new CUartLine);
    line->m_strPath = DeviceName(path);
    line->m_settings = settings;
    line->m_hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (line->m_hEvent == nullptr || line->m_strPath.empty())
        return nullptr;
    return line;
}

UartResult UartLineOpen(CUartLine& line, std::string& note) {
    note.clear(); // Windows keeps no lock files: the port is opened for one program only
    UartLineClose(line);
    // No sharing: a port another program holds is refused, as is a second open here.
    const HANDLE port = CreateFileW(line.m_strPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE)
        return LastError();
    line.m_hPort = port;
    line.m_bTimeoutsSet = false;
    DCB probe{};
    probe.DCBlength = sizeof probe;
    if (!GetCommState(port, &probe)) {
        UartLineClose(line);
        return UART_ERR_NO_DEVICE; // a file or another device, not a serial port
    }
    if (!SetLine(port, line.m_settings)) {
        UartLineClose(line);
        return UART_ERR_SETTINGS;
    }
    // Buffer sizes are a hint that some drivers ignore; the port works without them.
    SetupComm(port, QUEUE_SIZE, QUEUE_SIZE);
    if (!SetReadWait(line, 0)) {
        const UartResult result = LastError();
        UartLineClose(line);
        return result;
    }
    // What waited on the line before the open belongs to no command of ours.
    const UartResult purged = UartLinePurgeInput(line);
    if (purged != UART_OK)
        UartLineClose(line);
    return purged;
}

bool UartLineIsOpen(const CUartLine& line) {
    return line.m_hPort != INVALID_HANDLE_VALUE;
}

void UartLineClose(CUartLine& line) {
    if (line.m_hPort == INVALID_HANDLE_VALUE)
        return;
    CancelIoEx(line.m_hPort, nullptr);
    CloseHandle(line.m_hPort);
    line.m_hPort = INVALID_HANDLE_VALUE;
}

UartResult UartLinePurgeInput(CUartLine& line) {
    return PurgeComm(line.m_hPort, PURGE_RXABORT | PURGE_RXCLEAR) ? UART_OK : LastError();
}

UartResult UartLineWrite(CUartLine& line, const char* data, std::size_t size,
                         const CUartDeadline& deadline) {
    const DWORD waitMs = WaitMs(deadline.RemainingMs());
    OVERLAPPED overlapped = Overlapped(line);
    const BOOL started =
        WriteFile(line.m_hPort, data, static_cast<DWORD>(size), nullptr, &overlapped);
    DWORD written = 0;
    const UartResult result = Complete(line, overlapped, started, waitMs, false, written);
    if (result != UART_OK)
        return result;
    return written == size ? UART_OK : UART_ERR_TIMEOUT;
}

UartResult UartLineRead(CUartLine& line, char* data, std::size_t capacity, std::int64_t waitMs,
                        std::size_t& received) {
    received = 0;
    UartResult result = ReadArrived(line, data, capacity, received);
    if (result != UART_OK || received > 0 || waitMs <= 0)
        return result;
    // Nothing yet: one byte read with the wait as its timeout ends as soon as input comes.
    const DWORD wait = WaitMs(waitMs);
    if (!SetReadWait(line, wait))
        return LastError();
    result = ReadSome(line, data, 1, wait, received);
    if (result != UART_OK || received == 0 || capacity == 1)
        return result;
    std::size_t more = 0;
    result = ReadArrived(line, data + 1, capacity - 1, more);
    received += more;
    return result;
}
