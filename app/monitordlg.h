// The main dialog: template 102 on Qt, the monitor record and the window operations the
// monitor's handlers call.
#pragma once

#include "app/alarmmarks.h"
#include "app/alarmview.h"
#include "app/dialogtemplate.h"
#include "app/monitor.h"
#include "app/startretry.h"
#include "app/trendfeed.h"
#include "app/window.h"
#include "runtime/disk.h"
#include "runtime/qtwindow.h"

#include <QDialog>
#include <QIcon>
#include <QPointer>

#include <map>
#include <memory>
#include <string>

class CHelpWindow;
class CTrendWindow;
class QKeyEvent;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QTimerEvent;

class CMonitorDlg : public QDialog, public CMonitorWindow {
    Q_OBJECT
public:
    // Builds the dialog from its template, sets the record's defaults and shows them.
    explicit CMonitorDlg(QWidget* parent = nullptr);
    ~CMonitorDlg() override;

    // Exit and Enter: loads the record and ends the dialog only when the load succeeded.
    void accept() override;
    // Every way of ending the dialog: during OnActive it stops the run first and ends the
    // dialog once the start's teardown has finished.
    void done(int r) override;

    // Edit control `id`, or null.
    QLineEdit* Edit(int id) const;
    // The control built from row `index` of the template.
    QWidget* Control(int index) const;
    // Base units of the dialog's font, which scale the template.
    DialogBaseUnits BaseUnits() const { return m_base; }

    std::string GetControlText(int id) override;
    void SetControlText(int id, const std::string& text) override;
    void FocusControl(int id) override;
    std::string ControlLabel(int id) override;
    void EnableButton(int id, bool enable) override;
    void SetButtonText(int id, const std::string& text) override;
    void ShowMessage(const std::string& text) override;
    void SetTimer(unsigned id, unsigned ms) override;
    void KillTimer(unsigned id) override;
    void Sleep(unsigned ms) override;
    void DispatchWaitingEvents() override;

    QPushButton* m_btnExit = nullptr;
    QPushButton* m_btnActive = nullptr;
    CSystemDrive m_drive; // before the monitor, which asks it
    // What the person is shown of the module; fed by the monitor, so declared before it.
    CAlarmView m_alarmView;
    CAlarmViewFeed m_alarmFeed{m_alarmView};
    // The fields' marks of what the view shows.
    CAlarmMarks m_alarmMarks{m_alarmView, *this};
    // What the trend window is fed; a listener, so declared before the monitor.
    std::unique_ptr<CTrendFeed> m_pTrendFeed;
    // --start's tries; a listener, so declared before the monitor.
    CStartRetry m_startRetry{*this, [this] { PressActiveToRetry(); }};
    CMonitor m_monitor;
    QIcon m_hIcon;

    // Opens the help window, or raises it; it does not wait.
    void ShowHelp();
    // F8: acknowledges every alarm shown.
    void AcknowledgeAlarms();
    // With several modules, makes module `index` the one the fields show and edit; false
    // (after the message) when a field holds no number.
    bool ChooseModule(std::size_t index);
    // From now until a run starts, a failed start is shown without blocking and tried again.
    void RetryStartUntilRunning() { m_startRetry.Begin(); }
    // Opens the trend window, or raises it; it does not wait. Its first opening fills the
    // last hour from the history file before this program's readings.
    void ShowTrend();
    // The history file the trend window fills its past from (empty: none).
    void SetHistoryFile(const std::string& path) { m_historyFile = path; }
    // The trend window, made on first use.
    CTrendWindow* Trend();

protected:
    void timerEvent(QTimerEvent* event) override;
    // F1 opens the help; Esc during a run does nothing; everything else as a dialog handles it.
    void keyPressEvent(QKeyEvent* event) override;
    // Drops the keyboard and mouse input that reaches the dialog during a start's or a stop's
    // pauses, as a disabled button drops a click.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Where the focus was when a button was disabled: Qt moves it on to the next control.
    struct CButtonFocus {
        bool bHadFocus = false;
        QPointer<QWidget> pMovedTo;
    };

    // Names each edit for assistive technology from the dialog's own labels.
    void NameEdits();
    // The validation message of a tick: shown without waiting, one at a time.
    void ShowRunMessage(const std::string& text);
    // True during a start's or a stop's pauses: a run's OnActive is on the stack and Active is
    // disabled.
    bool InPause() const;

    // Builds the twenty controls of template 102 at their converted positions.
    void BuildTemplate();
    // Sets the window icon, the defaults, and shows them.
    void OnInitDialog();
    // Click on Active/Stop; ends the dialog afterwards when a close came during the run.
    void OnActive();
    // A try of --start: a click on Active while the dialog is idle and shown.
    void PressActiveToRetry();

    DialogBaseUnits m_base = {};
    QWidget* m_controls[DIALOG_CONTROL_COUNT] = {};
    std::map<int, QLineEdit*> m_edits;
    CQtWindowTimers m_timers{*this};
    bool m_bDonePending = false;
    int m_nDoneResult = 0;
    CButtonFocus m_exitFocus;
    CButtonFocus m_activeFocus;
    // The open validation message of a run, and the control to focus once it is closed.
    QPointer<QMessageBox> m_pRunMessage;
    int m_nFocusAfterMessage = 0;
    CHelpWindow* m_pHelp = nullptr;
    CTrendWindow* m_pTrend = nullptr;
    std::string m_historyFile;
};
