// norvak-monitor: the program's entry.
#include "app/monitorapp.h"
#include "norvak/version.h"

#include "runtime/metrics.h"
#include "runtime/stdstreams.h"

#include <QApplication>

#include <cstdio>
#ifdef _WIN32
#include "app/console_win.h"
#endif

namespace {

const char APP_NAME[] = "norvak-monitor";

} // namespace

int main(int argc, char** argv) {
    // Before anything makes a descriptor: closed standard streams would lend their numbers
    // to the metrics file or the serial port, and a warning would land there.
    OpenClosedStandardStreams();
#ifdef _WIN32
    // A window program has no console: --help, --version and a bad option print to the one
    // it was started from.
    if (argc > 1)
        AttachParentConsoleOutput();
#endif
    // Before the application object: a bad command line ends here, and --help works without a
    // display.
    CMonitorApp theApp;
    const int status = MonitorHandleCommandLine(argc, argv, MonitorProgram::Dialog,
                                                NORVAK_VERSION_STRING, theApp.m_options);
    if (status >= 0)
        return status;
    const std::string metricsError = MonitorFileOptionsError(APP_NAME, theApp.m_options);
    if (!metricsError.empty()) {
        std::fprintf(stderr, "%s\n", metricsError.c_str());
        return MONITOR_USAGE_EXIT;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(APP_NAME));
    QApplication::setApplicationVersion(QString::fromLatin1(NORVAK_VERSION_STRING));

    theApp.InitInstance();
    return 0;
}
