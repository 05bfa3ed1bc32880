// The application object.
#include "app/monitorapp.h"

#include "app/monitordlg.h"

bool CMonitorApp::InitInstance() {
    // The dialog lives on this stack for the whole run and is never deleted on close, so
    // nothing frees it while the start handler's wait loop still uses it.
    CMonitorDlg dlg(nullptr);
    dlg.exec();
    return false;
}
