// The application object.
#include "app/monitorapp.h"

#include "app/desktop.h"
#include "app/linefeeds.h"
#include "app/monitordlg.h"
#include "runtime/lineconfig.h"

#include "runtime/escape.h"
#include "runtime/history.h"
#include "runtime/metrics.h"
#include "runtime/stopsignals.h"

#include <QMetaObject>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <optional>

bool CMonitorApp::InitInstance() {
    // Declared before the dialog: a listener must outlive the monitor that calls it.
    std::optional<CMetricsWriter> metrics;
    if (!m_options.metricsFile.empty()) {
        metrics.emplace(m_options.metricsFile, [](bool /*failing*/, const std::string& text) {
            // The text quotes the path: kept to one line.
            std::fprintf(stderr, "norvak-monitor: %s\n", EscapeControls(text).c_str());
        });
    }
    std::optional<CHistoryWriter> history;
    if (!m_options.historyFile.empty()) {
        history.emplace(m_options.historyFile, MonitorHistoryKeepDays(m_options), ModuleCount(),
                        [](bool /*failing*/, const std::string& text) {
                            std::fprintf(stderr, "norvak-monitor: %s\n",
                                         EscapeControls(text).c_str());
                        });
    }
    // The dialog lives on this stack for the whole run and is never deleted on close, so
    // nothing frees it while the start handler's wait loop still uses it.
    CMonitorDlg dlg(nullptr);
    PrepareLine(dlg);
    dlg.SetHistoryFile(m_options.historyFile);
    std::optional<CLineMetricsFeed> lineMetrics;
    if (metrics && dlg.m_monitor.InLineMode()) {
        lineMetrics.emplace(*metrics, dlg.m_monitor);
        dlg.m_monitor.AddListener(*lineMetrics);
        dlg.m_monitor.AddLineListener(*metrics);
    } else if (metrics) {
        dlg.m_monitor.AddListener(*metrics);
    }
    std::optional<CLineHistoryFeed> lineHistory;
    if (history && dlg.m_monitor.InLineMode()) {
        lineHistory.emplace(*history, dlg.m_monitor);
        dlg.m_monitor.AddLineListener(*lineHistory);
    } else if (history) {
        dlg.m_monitor.AddListener(*history);
    }
    // A log-out or a kill ends the program as Exit does: a run is stopped and torn down
    // first, so the port is closed and the metrics file says the run has stopped.
    std::string error;
    if (!CatchStopSignals([&dlg](const char* /*name*/) { dlg.done(QDialog::Rejected); }, error))
        std::fprintf(stderr, "norvak-monitor: cannot catch the stop signals: %s\n", error.c_str());
    PrepareDialog(dlg);
    // The tray icon and the alarms' notices watch the dialog's view of its modules.
    CDesktopPresence desktop(dlg, m_options.tray);
    desktop.SetTrendWindow([&dlg] { dlg.ShowTrend(); });
    desktop.RunModal();
    return false;
}

std::size_t CMonitorApp::ModuleCount() const {
    if (m_options.lineFile)
        return m_options.lineFile->modules.size();
    return std::max<std::size_t>(m_options.addresses.size(), 1);
}

void CMonitorApp::PrepareLine(CMonitorDlg& dlg) const {
    if (m_options.addresses.size() < 2 && !m_options.lineFile)
        return;
    MonitorLineSettings line;
    std::string error;
    // The command line's parse has already checked the line.
    if (!MonitorLineFromOptions(m_options, line, error) || line.modules.empty())
        return;
    std::vector<std::pair<std::uint32_t, std::string>> modules;
    for (const MonitorModuleSettings& module : line.modules)
        modules.emplace_back(module.address, module.name);
    dlg.m_alarmView.SetModules(modules);
    dlg.m_monitor.SetLine(line);
}

void CMonitorApp::PrepareDialog(CMonitorDlg& dlg) const {
    CMonitor& monitor = dlg.m_monitor;
    if (monitor.InLineMode()) {
        monitor.Show();
    } else {
        MonitorApplyOptions(m_options, monitor.m_rec);
        monitor.m_rules = m_options.alarmRules;
        // A settings file of one module: its values, as a line of several would take them.
        const MonitorLineSettings& line = monitor.Line();
        if (line.modules.size() == 1) {
            const MonitorModuleSettings& module = line.modules.front();
            monitor.m_rec.m_nComPort = line.comPort;
            monitor.m_rec.m_nBaud = line.baud;
            monitor.m_rec.m_nAddress = module.address;
            monitor.m_rec.m_nMaxTemp = module.maxTemp;
            monitor.m_rec.m_dwMinFreeDiskPct = module.minFreePct;
            monitor.m_rules = module.rules;
        }
        monitor.Show();
    }
    // Through the button, not the handler: a disabled button takes no click, and the start's
    // errors and message boxes are those of a click.
    if (m_options.start) {
        // A device plugged in after log-in: the start is tried again until the run is on.
        dlg.RetryStartUntilRunning();
        QMetaObject::invokeMethod(dlg.m_btnActive, &QPushButton::click, Qt::QueuedConnection);
    }
}
