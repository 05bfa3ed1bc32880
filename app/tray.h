// The tray icon of the dialog program: the worst state shown in its picture, the readings in
// its tooltip, a menu to reach the dialog, and the dialog kept in the tray on close when asked.
#pragma once

#include "app/alarmview.h"
#include "app/notifier.h"

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <functional>
#include <string>

class CMonitorDlg;
class QAction;
class QDialog;

// At most this many modules' lines in the tooltip; a line says how many more there are.
constexpr std::size_t TRAY_TOOLTIP_MODULES = 5;

// The program's icon with the mark of `worst` over it: a green circle with a tick, an amber
// square with a bar, a grey diamond with a cross, a red triangle with "!".
QIcon TrayStateIcon(AlarmViewWorst worst);
// The tooltip: one AlarmViewModuleLine per module, at most TRAY_TOOLTIP_MODULES of them.
std::string TrayToolTip(const CAlarmView& view);

class CTrayIcon : public QObject, public CAlarmViewObserver {
    Q_OBJECT
public:
    // An icon over the view of `dlg`, whose menu reaches it; `dlg` must outlive it. Hidden until
    // Show.
    explicit CTrayIcon(CMonitorDlg& dlg);

    // Shows the icon in the tray.
    void Show();
    // Gives the menu's "Trend window" something to open; without it the entry stays hidden.
    void SetTrendWindow(std::function<void()> open);
    // The icon as the tray shows it now.
    QIcon Icon() const { return m_icon.icon(); }
    // The menu (for the tests and the window system).
    QMenu& Menu() { return m_menu; }
    // A message balloon from the icon, shown until clicked.
    void ShowMessage(const std::string& title, const std::string& text);

    // Shows, raises and activates the dialog.
    void ShowDialog();
    // As the dialog's Exit button; a dialog hidden in the tray is shown when its record does not
    // load, so the person sees the field the message names.
    void Exit();

    void OnModuleUpdated(std::size_t index) override;
    void OnModulesChanged() override;

private:
    void Refresh();

    CMonitorDlg& m_dialog;
    CAlarmView& m_view;
    QSystemTrayIcon m_icon;
    QMenu m_menu;
    QAction* m_pTrend = nullptr;
    QAction* m_pAcknowledge = nullptr;
    std::function<void()> m_openTrend;
    AlarmViewWorst m_shownWorst = AlarmViewWorst::Normal;
};

// Notices as the tray's messages: an alarm that asks to be seen pops up from the icon.
class CTrayNotices : public CNoticeSink {
public:
    // `tray` must outlive the sink.
    explicit CTrayNotices(CTrayIcon& tray) : m_tray(tray) {}
    void Show(const CAlarmNotice& notice) override;
    void Close(std::size_t /*module*/, int /*alarm*/) override {}
    void CloseAll() override {}

private:
    CTrayIcon& m_tray;
};

// Notices nowhere: the dialog's marks are all there is.
class CNoNotices : public CNoticeSink {
public:
    void Show(const CAlarmNotice& /*notice*/) override {}
    void Close(std::size_t /*module*/, int /*alarm*/) override {}
    void CloseAll() override {}
};

// Keeps a dialog in the tray: closing its window hides it, and its modal run goes on until
// the dialog is done, however often it is hidden and shown again.
class CTrayKeeper : public QObject {
    Q_OBJECT
public:
    // Watches `dialog`, which must outlive the keeper; `keep` false closes as ever.
    CTrayKeeper(QDialog& dialog, bool keep);

    // Runs the dialog modally until it is done (accept, reject, done).
    void RunModal();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void Shown();

private:
    QDialog& m_dialog;
    bool m_bKeep;
    bool m_bFinished = false;
};
