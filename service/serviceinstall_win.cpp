// The service's registration.
#include "service/serviceinstall_win.h"

#include "runtime/escape.h"
#include "runtime/metrics.h"
#include "service/eventlogsink_win.h"

#include <QDir>
#include <QString>

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

constexpr wchar_t DISPLAY_NAME[] = L"Norvak I/O module monitor";
constexpr wchar_t DESCRIPTION[] =
    L"Watches a Norvak I/O module on a serial port: temperature and free disk space alarms on "
    L"its outputs. Events go to the Application log (source norvak-monitord).";
// A built-in account with few rights on the machine. CreateServiceW would take LocalSystem, which
// has far more, if no account were named.
constexpr wchar_t ACCOUNT[] = L"NT AUTHORITY\\LocalService";
// The last part of the key is the source name under which the Event Log looks up the message file,
// so it must match the name the events are reported with.
constexpr wchar_t EVENT_SOURCE_KEY[] =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\norvak-monitord";
// Reset the failure count after a day without failures.
constexpr DWORD FAILURE_RESET_SECONDS = 24 * 60 * 60;
// How long the removal waits for a running service to stop.
constexpr DWORD UNINSTALL_STOP_WAIT_MS = 30000;
// With UNINSTALL_STOP_WAIT_MS at 30000 this gives up to 150 sleeps before the wait is given up.
constexpr DWORD POLL_MS = 200;

std::string Utf8(const std::wstring& text) {
    return QString::fromStdWString(text).toStdString();
}

// One line on standard error for a failed call: access denied asks for an administrator.
int Fail(const char* what, DWORD error) {
    // The caller passes the error code in, because a cleanup call made in between could replace
    // the value of GetLastError.
    if (error == ERROR_ACCESS_DENIED) {
        std::fprintf(stderr,
                     "norvak-monitord: %s: access denied; run the command prompt as "
                     "administrator (right-click, Run as administrator)\n",
                     what);
    } else {
        std::fprintf(stderr, "norvak-monitord: %s: error %lu\n", what,
                     static_cast<unsigned long>(error));
    }
    std::fflush(stderr);
    // The fixed result lets a caller end with "return Fail(...)", 1 being the exit status for a
    // step that could not be done.
    return 1;
}

std::wstring ProgramPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // A path that does not fit is cut and the buffer's full size returned, so only a smaller
        // length proves that the path is whole. The buffer grows from 260 to 520, then 1040
        // characters, and so on.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// Restart after WIN_SERVICE_RESTART_DELAY_MS on every failure, also when the program ends
// with a status of its own rather than crashing.
bool SetRecovery(SC_HANDLE service) {
    SC_ACTION restart = {SC_ACTION_RESTART, WIN_SERVICE_RESTART_DELAY_MS};
    // The zeroed members include null pointers for the reboot message and the command, which leave
    // those two settings as they are.
    SERVICE_FAILURE_ACTIONSW actions = {};
    actions.dwResetPeriod = FAILURE_RESET_SECONDS;
    // One action is enough for repeated failures: the service manager uses the last entry again
    // once the failure count passes the end of the list.
    actions.cActions = 1;
    actions.lpsaActions = &restart;
    if (ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &actions) == 0)
        return false;
    // By default the actions run only when the process ends without having reported
    // SERVICE_STOPPED. This flag adds the case of a reported stop with an error status.
    SERVICE_FAILURE_ACTIONS_FLAG flag = {TRUE};
    if (ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &flag) != 0)
        return true;
    // A service manager without the setting (Wine's) restarts after crashes only.
    if (GetLastError() != ERROR_INVALID_LEVEL)
        return false;
    std::fprintf(stderr, "norvak-monitord: this service manager has no setting for a restart "
                         "after an exit with an error status (error 124); left out\n");
    // The missing setting counts as success, so the installation goes on with the restart after
    // crashes alone.
    return true;
}

LSTATUS AddEventSource(const std::wstring& program) {
    HKEY key = nullptr;
    // An existing key is opened instead of created, so a key left from an earlier installation is
    // simply written again. Registry calls return their error and do not set GetLastError, hence
    // the status handed back to the caller.
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, EVENT_SOURCE_KEY, 0, nullptr, 0,
                                     KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
        return status;
    const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
    // The size is in bytes and includes the closing null: a path of 8 characters is stored as (8 +
    // 1) * 2 = 18 bytes.
    status = RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ,
                            reinterpret_cast<const BYTE*>(program.c_str()),
                            static_cast<DWORD>((program.size() + 1) * sizeof(wchar_t)));
    if (status == ERROR_SUCCESS)
        status = RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD,
                                reinterpret_cast<const BYTE*>(&types), sizeof types);
    // Reached whether or not the values could be written; status still holds the first error.
    RegCloseKey(key);
    return status;
}

// Both spellings have to be recognised. If one stayed in the registered command line, the service
// would try to install itself at its start instead of running.
bool IsInstallSwitch(const QString& arg) {
    return arg == QLatin1String("--install-service") || arg == QLatin1String("-install-service");
}

// Waits until `service` has stopped; false when it did not within `ms`.
bool WaitStopped(SC_HANDLE service, DWORD ms) {
    // The state is read before the first sleep and again after the last one, so a service that has
    // already stopped costs no wait. The count adds up the sleeps and leaves out the time the
    // queries take.
    for (DWORD waited = 0;; waited += POLL_MS) {
        SERVICE_STATUS status = {};
        if (QueryServiceStatus(service, &status) == 0)
            return false;
        if (status.dwCurrentState == SERVICE_STOPPED)
            return true;
        if (waited >= ms)
            return false;
        Sleep(POLL_MS);
    }
}

} // namespace

QStringList WinServiceArguments() {
    QStringList args;
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    // On failure the list is empty, without even the program name at index 0.
    if (argv == nullptr)
        return args;
    for (int i = 0; i < count; ++i)
        args << QString::fromWCharArray(argv[i]);
    // The array and its strings are one block, freed by one call; the list holds its own copies by
    // now.
    LocalFree(argv);
    return args;
}

std::wstring WinQuoteArgument(const std::wstring& arg) {
    // An empty argument must go on to be quoted as "", otherwise it would vanish from the command
    // line and shift those after it.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    // Backslashes count only before a quote: doubled there, as the quote itself is escaped.
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            // A run of backslashes is held back until the next character, or the end, shows
            // whether it has to be doubled.
            continue;
        }
        // For a\"b one backslash is pending at the quote, so 1 * 2 + 1 = 3 are written before it.
        // Before an ordinary character, as in C:\dir, the run goes out unchanged.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

std::wstring WinServiceCommandLine(const std::wstring& program, const QStringList& args) {
    // The program always in quotes, so no part of a path with blanks is taken for another.
    std::wstring line = L"\"" + program + L"\"";
    // Index 0 is the program as it was typed; the full path above takes its place.
    for (int i = 1; i < args.size(); ++i) {
        if (!IsInstallSwitch(args[i]))
            line += L" " + WinQuoteArgument(args[i].toStdWString());
    }
    return line;
}

int WinServiceInstall(const QStringList& args, const MonitorOptions& options) {
    const std::string metricsError = MonitorFileOptionsError("norvak-monitord", options);
    if (!metricsError.empty()) {
        std::fprintf(stderr, "%s\n", metricsError.c_str());
        return MONITOR_USAGE_EXIT;
    }
    // The service starts in the system folder: a relative path would land there.
    const struct {
        const char* option;
        const std::string& path;
    } files[] = {{"--metrics-file", options.metricsFile}, {"--history", options.historyFile}};
    for (const auto& file : files) {
        if (!file.path.empty() && QDir::isRelativePath(QString::fromStdString(file.path))) {
            std::fprintf(stderr,
                         "norvak-monitord: %s %s: the service needs a full path (C:\\...)\n",
                         file.option, EscapeControls(file.path).c_str());
            return MONITOR_USAGE_EXIT;
        }
    }

    const std::wstring program = ProgramPath();
    const std::wstring commandLine = WinServiceCommandLine(program, args);
    SC_HANDLE manager =
        OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE);
    if (manager == nullptr)
        return Fail("cannot open the service manager", GetLastError());
    SC_HANDLE service =
        CreateServiceW(manager, EVENT_LOG_SOURCE, DISPLAY_NAME, SERVICE_ALL_ACCESS,
                       SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                       commandLine.c_str(), nullptr, nullptr, nullptr, ACCOUNT, L"");
    if (service == nullptr) {
        const DWORD error = GetLastError();
        CloseServiceHandle(manager);
        if (error == ERROR_SERVICE_EXISTS) {
            std::fprintf(stderr, "norvak-monitord: the service norvak-monitord is already "
                                 "installed; remove it first with --uninstall-service\n");
            return 1;
        }
        return Fail("cannot install the service norvak-monitord", error);
    }
    SERVICE_DESCRIPTIONW description = {const_cast<wchar_t*>(DESCRIPTION)};
    ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &description);
    DWORD error = SetRecovery(service) ? ERROR_SUCCESS : GetLastError();
    const char* step = "cannot set the service's restart on failure";
    if (error == ERROR_SUCCESS) {
        error = static_cast<DWORD>(AddEventSource(program));
        step = "cannot register the Event Log source norvak-monitord";
    }
    if (error != ERROR_SUCCESS) {
        DeleteService(service);
        CloseServiceHandle(service);
        CloseServiceHandle(manager);
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, EVENT_SOURCE_KEY);
        return Fail(step, error);
    }
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    std::printf("norvak-monitord: the service norvak-monitord is installed (automatic start, "
                "as Local Service, not started now):\n  %s\nStart it with: sc start "
                "norvak-monitord\n",
                Utf8(commandLine).c_str());
    std::fflush(stdout);
    return 0;
}

int WinServiceUninstall() {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr)
        return Fail("cannot open the service manager", GetLastError());
    SC_HANDLE service =
        OpenServiceW(manager, EVENT_LOG_SOURCE, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE);
    // Saved before the manager handle is closed. The service handle stays valid without the
    // manager's.
    const DWORD openError = service == nullptr ? GetLastError() : ERROR_SUCCESS;
    CloseServiceHandle(manager);
    // A service that does not exist is no error: the code goes on to the event source, so a second
    // call can finish a removal that stopped halfway.
    if (service == nullptr && openError != ERROR_SERVICE_DOES_NOT_EXIST)
        return Fail("cannot open the service norvak-monitord", openError);
    if (service != nullptr) {
        SERVICE_STATUS status = {};
        // ControlService returns 0 for a service that is not running; the wait is then skipped and
        // the deletion follows at once.
        if (ControlService(service, SERVICE_CONTROL_STOP, &status) != 0 &&
            !WaitStopped(service, UNINSTALL_STOP_WAIT_MS)) {
            CloseServiceHandle(service);
            std::fprintf(stderr, "norvak-monitord: the service norvak-monitord did not stop "
                                 "within 30 s; not removed\n");
            return 1;
        }
        if (DeleteService(service) == 0) {
            const DWORD error = GetLastError();
            CloseServiceHandle(service);
            // A service already marked for deletion goes when its last handle elsewhere is closed,
            // so this counts as removed.
            if (error != ERROR_SERVICE_MARKED_FOR_DELETE)
                return Fail("cannot remove the service norvak-monitord", error);
        } else {
            CloseServiceHandle(service);
        }
    }
    const LSTATUS keyStatus = RegDeleteKeyW(HKEY_LOCAL_MACHINE, EVENT_SOURCE_KEY);
    if (keyStatus != ERROR_SUCCESS && keyStatus != ERROR_FILE_NOT_FOUND)
        return Fail("cannot remove the Event Log source norvak-monitord",
                    static_cast<DWORD>(keyStatus));
    // The handle is closed by now; the pointer is only compared with null to choose the text.
    std::printf(service != nullptr
                    ? "norvak-monitord: the service norvak-monitord is removed\n"
                    : "norvak-monitord: the service norvak-monitord was not installed\n");
    std::fflush(stdout);
    return 0;
}
