// norvak-monitord: the monitor without a window, for unattended operation.
#include "service/logwriter.h"
#include "service/service.h"

#include "norvak/version.h"
#include "runtime/lineconfig.h"
#include "runtime/metrics.h"
#include "runtime/stdstreams.h"

#ifdef _WIN32
#include "service/winservice_win.h"
#endif

#include <QCoreApplication>

#include <cstdio>

namespace {

// Qt's own warnings take the log's way to standard error, which never blocks.
void OnQtMessage(QtMsgType type, const QMessageLogContext& /*context*/, const QString& text) {
    const LogPriority priority = type == QtDebugMsg || type == QtInfoMsg ? LogPriority::Info
                                 : type == QtWarningMsg                  ? LogPriority::Warning
                                                                         : LogPriority::Error;
    LogWriteLine(stderr, priority, text.toStdString());
    if (type == QtFatalMsg)
        LogFlushStandardStreams(LOG_EXIT_FLUSH_MS);
}

} // namespace

int main(int argc, char** argv) {
    // Before anything makes a descriptor: closed standard streams would lend their numbers.
    OpenClosedStandardStreams();
#ifdef _WIN32
    // Started by the service manager, or asked to install or remove the service: that is all.
    const int serviceStatus = WinServiceMain(argc, argv, NORVAK_VERSION_STRING);
    if (serviceStatus != WIN_SERVICE_CONSOLE)
        return serviceStatus;
#endif
    MonitorOptions options;
    const int status = MonitorHandleCommandLine(argc, argv, MonitorProgram::Service,
                                                NORVAK_VERSION_STRING, options);
    if (status >= 0)
        return status;
    const std::string metricsError = MonitorFileOptionsError("norvak-monitord", options);
    if (!metricsError.empty()) {
        std::fprintf(stderr, "%s\n", metricsError.c_str());
        return MONITOR_USAGE_EXIT;
    }
    MonitorLineSettings line;
    std::string lineError;
    if (!MonitorLineFromOptions(options, line, lineError)) {
        std::fprintf(stderr, "norvak-monitord: %s\n", lineError.c_str());
        return MONITOR_USAGE_EXIT;
    }

    qInstallMessageHandler(OnQtMessage);
    // Qt's own event loop: a service has no GLib main loop to share, and leaving GLib's out
    // keeps its pages out of memory.
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("norvak-monitord"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(NORVAK_VERSION_STRING));

    CMonitorService service(options, line);
    return service.Run();
}
