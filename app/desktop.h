// The dialog's presence on the desktop beside its window: the tray icon when a system tray is
// there, the alarms' notices (the desktop's notification service on Linux, else the tray's
// messages), and the window kept in the tray on close when asked.
#pragma once

#include "app/notifier.h"
#include "app/tray.h"

#include <functional>
#include <memory>
#include <optional>

class CMonitorDlg;
#ifndef _WIN32
class CDBusNotices;
#endif

class CDesktopPresence {
public:
    // Over `dlg`'s view of its modules; `keepInTray` is --tray. Tells standard error once where
    // the alarms go when it is not the desktop's service, and when --tray cannot be kept.
    CDesktopPresence(CMonitorDlg& dlg, bool keepInTray);
    ~CDesktopPresence();
    CDesktopPresence(const CDesktopPresence&) = delete;
    CDesktopPresence& operator=(const CDesktopPresence&) = delete;

    // Runs the dialog modally until it is done, also while it is hidden in the tray.
    void RunModal();
    // Gives the tray menu's "Trend window" something to open.
    void SetTrendWindow(std::function<void()> open);
    // The tray icon, or null without a system tray.
    CTrayIcon* Tray() { return m_tray ? &*m_tray : nullptr; }

private:
    // Where the alarms go without the desktop's service: the tray's messages, or nowhere.
    void UseFallback(const char* why);

    CMonitorDlg& m_dlg;
    std::optional<CTrayIcon> m_tray;
    std::optional<CTrayNotices> m_trayNotices;
    CNoNotices m_noNotices;
    CAlarmNotifier m_notifier;
#ifndef _WIN32
    std::unique_ptr<CDBusNotices> m_dbus; // the desktop's service, Linux only
#endif
    CTrayKeeper m_keeper;
};
