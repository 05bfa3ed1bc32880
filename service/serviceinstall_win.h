// Registering norvak-monitord with the service control manager and the Event Log, and
// removing it again.
#pragma once

#include "runtime/options.h"

#include <QStringList>

#include <string>

// How the SCM restarts a service that failed (a start error, status 1, or a command line it
// cannot use, status 2): after this pause, each time.
constexpr unsigned WIN_SERVICE_RESTART_DELAY_MS = 5000;

// The program's command line as Windows holds it (UTF-16, not the local code page), split as
// the C runtime splits it.
QStringList WinServiceArguments();

// `arg` quoted so that CommandLineToArgvW (and the C runtime) give it back unchanged.
std::wstring WinQuoteArgument(const std::wstring& arg);

// The service's command line: this program's path and every argument of `args` after the
// program except --install-service, each quoted.
std::wstring WinServiceCommandLine(const std::wstring& program, const QStringList& args);

// Registers the service norvak-monitord (automatic start, NT AUTHORITY\LocalService, restart
// on failure) with the options of `args`, and the Event Log source; nothing of it is left
// when a step fails. 0 when installed, 1 when it could not be (the reason on standard error),
// 2 for options the service could not use.
int WinServiceInstall(const QStringList& args, const MonitorOptions& options);

// Stops the service, waits for it to end, and removes it and its Event Log source. 0 when
// nothing of it is left, 1 when it could not be removed.
int WinServiceUninstall();
