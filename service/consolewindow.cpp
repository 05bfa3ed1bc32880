// The window interface without a window.
#include "service/consolewindow.h"

#include "service/eventlog.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QTimerEvent>

#include <algorithm>

namespace {

// Passes over the event queue in one dispatch: enough to empty it, and a bound so a source
// that never runs dry cannot keep the wait loop from testing its flag.
constexpr int DISPATCH_PASS_LIMIT = 1000;

// Where the free-space share is measured.
#ifdef _WIN32
const char SYSTEM_DRIVE_ROOT[] = "C:\\";
#else
const char SYSTEM_DRIVE_ROOT[] = "/";
#endif

} // namespace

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
    KillTimer(id);
    // A coarse timer fires a 1000 ms tick as early as 900 ms.
    const int qtId = startTimer(static_cast<int>(ms), Qt::PreciseTimer);
    if (qtId != 0)
        m_timers[id] = qtId;
}

void CConsoleWindow::KillTimer(unsigned id) {
    const auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    killTimer(it->second);
    m_timers.erase(it);
}

void CConsoleWindow::timerEvent(QTimerEvent* event) {
    for (const auto& [id, qtId] : m_timers) {
        if (qtId == event->timerId()) {
            if (m_pMonitor != nullptr)
                m_pMonitor->OnTimer(id);
            return;
        }
    }
    QObject::timerEvent(event);
}

void CConsoleWindow::Sleep(unsigned ms) {
    QThread::msleep(ms);
}

void CConsoleWindow::DispatchWaitingEvents() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (int pass = 0; pass < DISPATCH_PASS_LIMIT; ++pass) {
        QCoreApplication::sendPostedEvents();
        if (dispatcher == nullptr || !dispatcher->processEvents(QEventLoop::AllEvents))
            break;
    }
}

bool CConsoleWindow::GetDiskFreeSpace(std::uint64_t& freeToCaller, std::uint64_t& total) {
    return MonitorQueryDiskFree(SYSTEM_DRIVE_ROOT, freeToCaller, total);
}
