// The window interface without a window.
#include "service/consolewindow.h"

#include "runtime/disk.h"
#include "service/eventlog.h"

#include <QThread>
#include <QTimerEvent>

#include <algorithm>

CConsoleWindow::CConsoleWindow(std::FILE* err) : m_err(err) {}

std::string CConsoleWindow::GetControlText(int id) {
    return m_texts[id];
}

void CConsoleWindow::SetControlText(int id, const std::string& text) {
    m_texts[id] = text;
}

void CConsoleWindow::FocusControl(int /*id*/) {}

void CConsoleWindow::EnableButton(int id, bool enable) {
    m_enabled[id] = enable;
}

void CConsoleWindow::SetButtonText(int id, const std::string& text) {
    m_captions[id] = text;
}

void CConsoleWindow::MessageBox(const std::string& text) {
    // Nobody is there to close a box: its text is the error.
    std::string::size_type begin = 0;
    while (begin <= text.size()) {
        const std::string::size_type end = std::min(text.find('\n', begin), text.size());
        if (end > begin)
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
    if (m_pMonitor != nullptr)
        m_pMonitor->OnTimer(id);
}

void CConsoleWindow::Sleep(unsigned ms) {
    QThread::msleep(ms);
}

void CConsoleWindow::DispatchWaitingEvents() {
    QtDispatchWaitingEvents();
}

bool CConsoleWindow::GetDiskFreeSpace(std::uint64_t& freeToCaller, std::uint64_t& total) {
    return MonitorQuerySystemDriveFree(freeToCaller, total);
}
