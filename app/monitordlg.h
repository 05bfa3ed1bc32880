// The main dialog: template 102 on Qt, the monitor record and the window operations the
// monitor's handlers call.
#pragma once

#include "app/dialogtemplate.h"
#include "monitor/monitor.h"
#include "monitor/window.h"

#include <QDialog>
#include <QIcon>

#include <map>

class QLineEdit;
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
    void EnableButton(int id, bool enable) override;
    void SetButtonText(int id, const std::string& text) override;
    void MessageBox(const std::string& text) override;
    void SetTimer(unsigned id, unsigned ms) override;
    void KillTimer(unsigned id) override;
    void Sleep(unsigned ms) override;
    void DispatchWaitingEvents() override;
    bool GetDiskFreeSpace(std::uint64_t& freeToCaller, std::uint64_t& total) override;
    void DefaultTimerHandling() override;

    QPushButton* m_btnExit = nullptr;
    QPushButton* m_btnActive = nullptr;
    CMonitor m_monitor;
    QIcon m_hIcon;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    // Builds the twenty controls of template 102 at their converted positions.
    void BuildTemplate();
    // Sets the window icon, the defaults, and shows them.
    void OnInitDialog();
    // Click on Active/Stop; ends the dialog afterwards when a close came during the run.
    void OnActive();

    DialogBaseUnits m_base = {};
    QWidget* m_controls[DIALOG_CONTROL_COUNT] = {};
    std::map<int, QLineEdit*> m_edits;
    // Monitor timer id -> Qt timer id.
    std::map<unsigned, int> m_timers;
    bool m_bDonePending = false;
    int m_nDoneResult = 0;
};
