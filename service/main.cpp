// norvak-monitord: the monitor without a window, for unattended operation.
#include "service/service.h"

#include "norvak/version.h"
#include "runtime/metrics.h"

#ifdef _WIN32
#include "service/winservice_win.h"
#endif

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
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
    const std::string metricsError = MetricsOptionError("norvak-monitord", options.metricsFile);
    if (!metricsError.empty()) {
        std::fprintf(stderr, "%s\n", metricsError.c_str());
        return MONITOR_USAGE_EXIT;
    }

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("norvak-monitord"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(NORVAK_VERSION_STRING));

    CMonitorService service(options);
    return service.Run();
}
