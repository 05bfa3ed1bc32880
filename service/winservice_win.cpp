// The service norvak-monitord under the service control manager. The manager calls
// ServiceMain on a thread of its own, which runs the same CMonitorService as the console
// program over its own application object; the control handler runs on the process's main
// thread and only posts the stop to that thread's event loop.
#include "service/winservice_win.h"

#include "service/service.h"

#include "runtime/lineconfig.h"
#include "service/serviceinstall_win.h"

// After the monitor's headers: windows.h renames MessageBox and GetDiskFreeSpace.
#include "service/eventlogsink_win.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <windows.h>

#include <cstdio>
#include <mutex>

namespace {

int g_argc = 0;
char** g_argv = nullptr;
const char* g_szVersion = "";
MonitorParseOutcome g_parse;
MonitorOptions g_options;
int g_nExitStatus = 0;

// The status as last reported, and the run a stop goes to; guarded by g_statusMutex.
std::mutex g_statusMutex;
SERVICE_STATUS_HANDLE g_hStatus = nullptr;
SERVICE_STATUS g_status = {};
CMonitorService* g_pService = nullptr;

// Reports `state` to the manager; pending states count their check point up. Caller holds
// g_statusMutex.
void ReportLocked(DWORD state, DWORD waitHintMs, int exitStatus = 0) {
    g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    g_status.dwCurrentState = state;
    // Stops are taken only while a run goes: before, the start ends by itself.
    g_status.dwControlsAccepted =
        state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    g_status.dwWin32ExitCode = exitStatus == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    g_status.dwServiceSpecificExitCode = static_cast<DWORD>(exitStatus);
    const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
    g_status.dwCheckPoint = pending ? g_status.dwCheckPoint + 1 : 0;
    g_status.dwWaitHint = waitHintMs;
    SetServiceStatus(g_hStatus, &g_status);
}

void Report(DWORD state, DWORD waitHintMs, int exitStatus = 0) {
    const std::lock_guard<std::mutex> lock(g_statusMutex);
    ReportLocked(state, waitHintMs, exitStatus);
}

// RUNNING once the run has started: the port is open and the outputs are clear.
class CRunningReporter : public CMonitorListener {
public:
    void OnRunStarted(const CMonitorRecord& /*rec*/) override { Report(SERVICE_RUNNING, 0); }
};

DWORD WINAPI OnControl(DWORD control, DWORD /*type*/, LPVOID /*data*/, LPVOID /*context*/) {
    if (control == SERVICE_CONTROL_INTERROGATE)
        return NO_ERROR;
    if (control != SERVICE_CONTROL_STOP && control != SERVICE_CONTROL_SHUTDOWN)
        return ERROR_CALL_NOT_IMPLEMENTED;
    const std::lock_guard<std::mutex> lock(g_statusMutex);
    if (g_pService == nullptr || g_status.dwCurrentState != SERVICE_RUNNING)
        return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    ReportLocked(SERVICE_STOP_PENDING, WIN_SERVICE_STOP_WAIT_MS);
    const char* name =
        control == SERVICE_CONTROL_STOP ? "the service manager's stop" : "the system's shutdown";
    // g_pService is set and cleared on the service's thread, where this call runs.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [name] {
            if (g_pService != nullptr)
                g_pService->RequestStop(name);
        },
        Qt::QueuedConnection);
    return NO_ERROR;
}

// The run under the manager; the status it ends with.
int RunService() {
    CWinEventLogSink eventLog;
    if (g_parse.exitStatus >= 0) {
        std::string text = g_parse.text;
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        eventLog.Write(LogPriority::Error, text);
        return MONITOR_USAGE_EXIT;
    }
    const std::string metricsError = MonitorFileOptionsError("norvak-monitord", g_options);
    if (!metricsError.empty()) {
        eventLog.Write(LogPriority::Error, metricsError);
        return MONITOR_USAGE_EXIT;
    }
    MonitorLineSettings line;
    std::string lineError;
    if (!MonitorLineFromOptions(g_options, line, lineError)) {
        eventLog.Write(LogPriority::Error, "norvak-monitord: " + lineError);
        return MONITOR_USAGE_EXIT;
    }

    QCoreApplication app(g_argc, g_argv);
    QCoreApplication::setApplicationName(QStringLiteral("norvak-monitord"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(g_szVersion));
    CMonitorService service(g_options, line,
                            [&eventLog](const std::string& text) { eventLog.WriteLine(text); });
    // With no console the start errors go to the Event Log too.
    service.m_pErrorLog = &service.m_log;
    CRunningReporter running;
    service.AddListener(running);
    {
        const std::lock_guard<std::mutex> lock(g_statusMutex);
        g_pService = &service;
    }
    const int status = service.Run(false);
    const std::lock_guard<std::mutex> lock(g_statusMutex);
    g_pService = nullptr;
    return status;
}

void WINAPI ServiceMain(DWORD /*argc*/, LPWSTR* /*argv*/) {
    // The options are the service's command line; start parameters are not used.
    g_hStatus = RegisterServiceCtrlHandlerExW(EVENT_LOG_SOURCE, OnControl, nullptr);
    if (g_hStatus == nullptr) {
        g_nExitStatus = SERVICE_START_FAILED_EXIT;
        return;
    }
    Report(SERVICE_START_PENDING, WIN_SERVICE_START_WAIT_MS);
    g_nExitStatus = RunService();
    Report(SERVICE_STOPPED, 0, g_nExitStatus);
}

} // namespace

int WinServiceMain(int argc, char** argv, const char* version) {
    g_argc = argc;
    g_argv = argv;
    g_szVersion = version;
    const QStringList args = WinServiceArguments();
    g_parse = MonitorParseOptions(args, MonitorProgram::Service, version, g_options);
    // Help and version are for a person at a console.
    if (g_parse.exitStatus == 0)
        return WIN_SERVICE_CONSOLE;
    if (g_parse.exitStatus < 0 && g_options.installService)
        return WinServiceInstall(args, g_options);
    if (g_parse.exitStatus < 0 && g_options.uninstallService)
        return WinServiceUninstall();

    wchar_t name[] = L"norvak-monitord";
    const SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain}, {nullptr, nullptr}};
    if (StartServiceCtrlDispatcherW(table) != 0)
        return g_nExitStatus;
    const DWORD error = GetLastError();
    if (error == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT)
        return WIN_SERVICE_CONSOLE;
    std::fprintf(stderr, "norvak-monitord: cannot reach the service manager: error %lu\n",
                 static_cast<unsigned long>(error));
    return SERVICE_START_FAILED_EXIT;
}
