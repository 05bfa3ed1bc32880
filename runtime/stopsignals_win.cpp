// Stop requests on Windows: Ctrl+C, Ctrl+Break and the end of the console session, through a
// console control handler. The system calls the handler on a thread of its own, so it only
// posts the stop to the event loop.
#include "runtime/stopsignals.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <windows.h>

#include <string>

namespace {

// After a close, logoff or shutdown event the system ends the process as soon as the handler
// returns (and some seconds later at the latest): the handler waits here meanwhile, so the
// teardown can close the port.
constexpr DWORD CLOSE_GRACE_MS = 4500;

std::function<void(const char*)> g_onStop;

const char* EventName(DWORD type) {
    switch (type) {
    case CTRL_C_EVENT:
        return "Ctrl+C";
    case CTRL_BREAK_EVENT:
        return "Ctrl+Break";
    case CTRL_CLOSE_EVENT:
        return "the console's close";
    case CTRL_LOGOFF_EVENT:
        return "logoff";
    case CTRL_SHUTDOWN_EVENT:
        return "shutdown";
    default:
        return nullptr;
    }
}

BOOL WINAPI OnConsoleEvent(DWORD type) {
    const char* name = EventName(type);
    QCoreApplication* app = QCoreApplication::instance();
    if (name == nullptr || app == nullptr)
        return FALSE;
    QMetaObject::invokeMethod(
        app,
        [name] {
            if (g_onStop)
                g_onStop(name);
        },
        Qt::QueuedConnection);
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        Sleep(CLOSE_GRACE_MS);
    return TRUE;
}

} // namespace

bool CatchStopSignals(std::function<void(const char* name)> onStop, std::string& error) {
    if (QCoreApplication::instance() == nullptr) {
        error = "no application object";
        return false;
    }
    g_onStop = std::move(onStop);
    if (SetConsoleCtrlHandler(OnConsoleEvent, TRUE) == 0) {
        error = "SetConsoleCtrlHandler: error " + std::to_string(GetLastError());
        return false;
    }
    return true;
}

// Console control events come on a thread of their own; nothing to keep away.
void BlockSignalsOnThisThread() {}
