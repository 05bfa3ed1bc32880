// The window interface without a window: fields in memory, timers on Qt's event loop, message
// boxes as lines on standard error.
#pragma once

#include "monitor/memorywindow.h"
#include "monitor/monitor.h"
#include "runtime/qtwindow.h"
#include "service/eventlog.h"

#include <QObject>

#include <cstdio>
#include <map>
#include <string>

class QTimerEvent;

class CConsoleWindow : public QObject, public CMemoryWindow {
public:
    // Message boxes go to `err`, one error line for each of their lines.
    explicit CConsoleWindow(std::FILE* err = stderr);

    // Receives the ticks of the timer; set before a run starts.
    CMonitor* m_pMonitor = nullptr;
    // Where message box lines go instead of the error stream when set (the Windows service,
    // which has no console).
    CEventLog* m_pErrorLog = nullptr;

    void ShowMessage(const std::string& text) override;
    void SetTimer(unsigned id, unsigned ms) override;
    void KillTimer(unsigned id) override;
    void Sleep(unsigned ms) override;
    void DispatchWaitingEvents() override;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    std::FILE* m_err;
    CQtWindowTimers m_timers{*this};
};
