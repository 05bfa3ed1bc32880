// The application object.
#include "app/monitorapp.h"

#include "app/desktop.h"
#include "app/monitordlg.h"

#include "runtime/escape.h"
#include "runtime/metrics.h"
#include "runtime/stopsignals.h"

#include <QMetaObject>
#include <QPushButton>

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
    // The dialog lives on this stack for the whole run and is never deleted on close, so
    // nothing frees it while the start handler's wait loop still uses it.
    CMonitorDlg dlg(nullptr);
    if (metrics)
        dlg.m_monitor.AddListener(*metrics);
    // A log-out or a kill ends the program as Exit does: a run is stopped and torn down
    // first, so the port is closed and the metrics file says the run has stopped.
    std::string error;
    if (!CatchStopSignals([&dlg](const char* /*name*/) { dlg.done(QDialog::Rejected); }, error))
        std::fprintf(stderr, "norvak-monitor: cannot catch the stop signals: %s\n", error.c_str());
    PrepareDialog(dlg);
    // The tray icon and the alarms' notices watch the dialog's view of its modules.
    CDesktopPresence desktop(dlg, m_options.tray);
    desktop.RunModal();
    return false;
}

void CMonitorApp::PrepareDialog(CMonitorDlg& dlg) const {
    MonitorApplyOptions(m_options, dlg.m_monitor.m_rec);
    dlg.m_monitor.m_rules = m_options.alarmRules;
    dlg.m_monitor.Show();
    // Through the button, not the handler: a disabled button takes no click, and the start's
    // errors and message boxes are those of a click.
    if (m_options.start)
        QMetaObject::invokeMethod(dlg.m_btnActive, &QPushButton::click, Qt::QueuedConnection);
}
