// Timers and the bounded dispatch for the window interfaces on Qt.
#include "runtime/qtwindow.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

namespace {

// Passes over the event queue in one dispatch: enough to empty it, and a bound so a source
// that never runs dry (a zero timer, a flood of input) cannot keep the wait loop from
// testing its flag.
constexpr int DISPATCH_PASS_LIMIT = 1000;

} // namespace

CQtWindowTimers::CQtWindowTimers(QObject& owner) : m_owner(owner) {}

void CQtWindowTimers::Set(unsigned id, unsigned ms) {
    Kill(id);
    // A coarse timer fires a 1000 ms tick as early as 900 ms.
    const int qtId = m_owner.startTimer(static_cast<int>(ms), Qt::PreciseTimer);
    if (qtId != 0)
        m_timers[id] = qtId;
}

void CQtWindowTimers::Kill(unsigned id) {
    const auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    m_owner.killTimer(it->second);
    m_timers.erase(it);
}

bool CQtWindowTimers::Find(int qtTimerId, unsigned& id) const {
    for (const auto& [monitorId, qtId] : m_timers) {
        if (qtId == qtTimerId) {
            id = monitorId;
            return true;
        }
    }
    return false;
}

void QtDispatchWaitingEvents() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (int pass = 0; pass < DISPATCH_PASS_LIMIT; ++pass) {
        QCoreApplication::sendPostedEvents();
        if (dispatcher == nullptr || !dispatcher->processEvents(QEventLoop::AllEvents))
            break;
    }
}
