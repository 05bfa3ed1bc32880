// The window interface without a window: fields in memory, timers on Qt's event loop, message
// boxes as lines on standard error.
#pragma once

#include "monitor/monitor.h"
#include "monitor/window.h"
#include "runtime/qtwindow.h"

#include <QObject>

#include <cstdio>
#include <map>
#include <string>

class QTimerEvent;

class CConsoleWindow : public QObject, public CMonitorWindow {
public:
    // Message boxes go to `err`, one error line for each of their lines.
    explicit CConsoleWindow(std::FILE* err = stderr);

    // Receives the ticks of the timer; set before a run starts.
    CMonitor* m_pMonitor = nullptr;

    // The "controls": text by control id, and the two buttons' states and captions.
    std::map<int, std::string> m_texts;
    std::map<int, bool> m_enabled = {{IDOK, true}, {IDC_ACTIVE, true}};
    std::map<int, std::string> m_captions = {{IDOK, "Exit"}, {IDC_ACTIVE, "Active"}};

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
    void DefaultTimerHandling() override {}

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    std::FILE* m_err;
    CQtWindowTimers m_timers{*this};
};
