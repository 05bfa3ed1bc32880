// norvak-monitord: the monitor without a window, for unattended operation.
#include "service/service.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    MonitorOptions options;
    const int status =
        MonitorHandleCommandLine(argc, argv, MonitorProgram::Service, NORVAK_VERSION, options);
    if (status >= 0)
        return status;

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("norvak-monitord"));
    QCoreApplication::setApplicationVersion(QStringLiteral(NORVAK_VERSION));

    CMonitorService service(options);
    return service.Run();
}
