// The application object: runs the main dialog and lets the program end.
#pragma once

#include "runtime/options.h"

class CMonitorDlg;

class CMonitorApp {
public:
    // The command line's presets and switches; none given leaves the dialog as it always was.
    MonitorOptions m_options;

    // Runs the main dialog modally; always false, so the program ends when it is closed.
    bool InitInstance();
    // Shows the presets in `dlg` and gives its monitor the alarm rules; with --start it queues a
    // click on Active, which lands once the dialog's event loop runs, as a click of the user's
    // would.
    void PrepareDialog(CMonitorDlg& dlg) const;
    // With several modules (an address list or a settings file), gives `dlg` the line; a
    // settings file of one module leaves the line of one for PrepareDialog to show.
    void PrepareLine(CMonitorDlg& dlg) const;
};
