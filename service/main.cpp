// norvak-monitord: the monitor without a window, for unattended operation.
#include "service/service.h"

#include "norvak/version.h"
#include "runtime/metrics.h"

#include <QCoreApplication>

#include <cstdio>
#include <optional>

int main(int argc, char** argv) {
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
    std::optional<CMetricsWriter> metrics;
    if (!options.metricsFile.empty()) {
        metrics.emplace(options.metricsFile, [&service](bool failing, const std::string& text) {
            // A fault at error, its end at warning, as every other fault of the run.
            service.m_log.Write(failing ? LogPriority::Error : LogPriority::Warning, text);
        });
        service.m_monitor.AddListener(*metrics);
    }
    return service.Run();
}
