// The dialog's presence on the desktop beside its window.
#include "app/desktop.h"

#include "app/monitordlg.h"

#include <QApplication>

#include <cstdio>

#ifndef _WIN32
#include "app/notifier_dbus.h"
#endif

namespace {

// With --tray and a tray there: closing the window keeps the program in the tray.
bool KeepsInTray(bool asked, bool trayThere) {
    if (asked && !trayThere)
        std::fprintf(stderr, "norvak-monitor: no system tray: closing the window ends the "
                             "program\n");
    return asked && trayThere;
}

} // namespace

CDesktopPresence::CDesktopPresence(CMonitorDlg& dlg, bool keepInTray)
    : m_dlg(dlg), m_notifier(dlg.m_alarmView, m_noNotices),
      m_keeper(dlg, KeepsInTray(keepInTray, QSystemTrayIcon::isSystemTrayAvailable())) {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray.emplace(dlg);
        m_trayNotices.emplace(*m_tray);
        m_tray->Show();
    }
    // Hidden in the tray, the last window closed (the help's) must not end the program.
    if (keepInTray && m_tray)
        QApplication::setQuitOnLastWindowClosed(false);
#ifdef _WIN32
    UseFallback(nullptr);
#else
    CDBusNotices::CHandlers handlers;
    handlers.acknowledge = [this](std::size_t module, int alarm) {
        m_dlg.m_alarmView.Acknowledge(module, alarm);
    };
    handlers.availability = [this](bool available) {
        if (!available)
            UseFallback("no desktop notification service");
    };
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        UseFallback("no session bus");
        return;
    }
    m_dbus = std::make_unique<CDBusNotices>(bus, std::move(handlers));
    // Queued there until the bus says whether the service is there.
    m_notifier.SetSink(*m_dbus);
#endif
}

CDesktopPresence::~CDesktopPresence() = default;

void CDesktopPresence::UseFallback(const char* why) {
    if (m_trayNotices) {
        if (why != nullptr)
            std::fprintf(stderr,
                         "norvak-monitor: %s: alarms are announced in the tray's "
                         "messages\n",
                         why);
        m_notifier.SetSink(*m_trayNotices);
        return;
    }
    std::fprintf(stderr,
                 "norvak-monitor: %s and no system tray: alarms are shown in the "
                 "dialog only\n",
                 why != nullptr ? why : "no notification service");
    m_notifier.SetSink(m_noNotices);
}

void CDesktopPresence::RunModal() {
    m_keeper.RunModal();
}

void CDesktopPresence::SetTrendWindow(std::function<void()> open) {
    if (m_tray)
        m_tray->SetTrendWindow(std::move(open));
}
