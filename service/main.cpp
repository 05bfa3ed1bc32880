// norvak-monitord: the monitor without a window, for unattended operation.
#include "service/logwriter.h"
#include "service/service.h"

#include "norvak/version.h"
#include "runtime/metrics.h"
#include "runtime/stdstreams.h"

#include <QCoreApplication>

#include <cstdio>
#include <optional>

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

    qInstallMessageHandler(OnQtMessage);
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
