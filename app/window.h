// The window and system operations the dialog's handlers call, and nothing more.
// The dialog implements it with Qt; tests implement it with a recorder and a fake clock.
#pragma once

#include "monitor/linerun.h"

#include <cstdint>
#include <string>

// Control ids of the main dialog.
constexpr int IDOK = 1;
constexpr int IDC_COM_PORT = 1000;
constexpr int IDC_BAUD = 1001;
constexpr int IDC_ADDRESS = 1002;
constexpr int IDC_ACTIVE = 1003;
constexpr int IDC_MAX_TEMP = 1004;
constexpr int IDC_MIN_FREE_DISK = 1005;
constexpr int IDC_TEMPERATURE = 1006;
constexpr int IDC_FREE_DISK = 1007;
constexpr int IDC_TEMP_ALARM = 1008;
constexpr int IDC_DISK_ALARM = 1009;

// The monitor's timer, at the line's period.
constexpr unsigned MONITOR_TIMER_ID = 1;
constexpr unsigned MONITOR_TIMER_PERIOD_MS = LINE_PERIOD_MS;

class CMonitorWindow {
public:
    virtual ~CMonitorWindow() = default;

    // Text of edit control `id`.
    virtual std::string GetControlText(int id) = 0;
    // Replaces the text of edit control `id`.
    virtual void SetControlText(int id, const std::string& text) = 0;
    // Gives edit control `id` the focus with its whole text selected.
    virtual void FocusControl(int id) = 0;
    // The name the dialog's labels give control `id` ("Max. Temp. (C)"), or "" without one.
    virtual std::string ControlLabel(int id) = 0;

    // Enables or disables button `id` (IDOK or IDC_ACTIVE); a disabled button takes no clicks.
    virtual void EnableButton(int id, bool enable) = 0;
    // Sets the caption of button `id`; it shows at once.
    virtual void SetButtonText(int id, const std::string& text) = 0;

    // Shows `text` in a message box owned by the window with only an OK button; returns when
    // the user has closed it, or, during a run, may return at once and leave one box open, so
    // the ticks go on (a FocusControl then takes effect when it is closed).
    virtual void ShowMessage(const std::string& text) = 0;

    // Starts timer `id` with period `ms`; its ticks reach the monitor's OnTimer.
    virtual void SetTimer(unsigned id, unsigned ms) = 0;
    // Stops timer `id`: no new tick falls due.
    virtual void KillTimer(unsigned id) = 0;

    // Blocks the thread for `ms` milliseconds without dispatching anything.
    virtual void Sleep(unsigned ms) = 0;
    // Dispatches every event waiting for the thread, ticks and clicks included, until none is
    // left.
    virtual void DispatchWaitingEvents() = 0;
};
