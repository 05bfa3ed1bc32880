// The window interface without a window.
#include "service/consolewindow.h"

#include "service/logwriter.h"

#include <QThread>
#include <QTimerEvent>

#include <algorithm>

// Writes message texts to an error log or a stream, and hands Qt's timer events to the monitor
// under the monitor's own ids. SetTimer and KillTimer keep those ids in m_timers, where timerEvent
// looks them up.
CConsoleWindow::CConsoleWindow(std::FILE* err) : m_err(err) {}

void CConsoleWindow::ShowMessage(const std::string& text) {
    // Nobody is there to close a box: its text is the error.
    std::string::size_type begin = 0;
    // One record for each non-empty line: "a\n\nb" gives two. After the last line `begin` is size
    // + 1, which ends the loop.
    while (begin <= text.size()) {
        const std::string::size_type end = std::min(text.find('\n', begin), text.size());
        if (end > begin && m_pErrorLog != nullptr)
            m_pErrorLog->Write(LogPriority::Error, text.substr(begin, end - begin));
        else if (end > begin)
            LogWriteLine(m_err, LogPriority::Error, text.substr(begin, end - begin));
        begin = end + 1;
    }
}

void CConsoleWindow::SetTimer(unsigned id, unsigned ms) {
    m_timers.Set(id, ms);
}

void CConsoleWindow::KillTimer(unsigned id) {
    m_timers.Kill(id);
}

void CConsoleWindow::timerEvent(QTimerEvent* event) {
    unsigned id = 0;
    if (!m_timers.Find(event->timerId(), id)) {
        QObject::timerEvent(event);
        return;
    }
    // Without a monitor the tick is dropped.
    if (m_pMonitor != nullptr)
        m_pMonitor->OnTimer(id);
}

void CConsoleWindow::Sleep(unsigned ms) {
    QThread::msleep(ms);
}

void CConsoleWindow::DispatchWaitingEvents() {
    QtDispatchWaitingEvents();
}
