// A window for runs on a real line.
#include "realtime_window.h"

#include <QCoreApplication>
#include <QThread>

CRealTimeWindow::CRealTimeWindow() {
    m_clock.start();
}

void CRealTimeWindow::ShowMessage(const std::string& text) {
    messages.push_back(text);
}

void CRealTimeWindow::SetTimer(unsigned /*id*/, unsigned ms) {
    m_bTimer = true;
    m_period = periodMs != 0 ? periodMs : ms;
    m_nextTick = Now() + m_period;
}

void CRealTimeWindow::KillTimer(unsigned /*id*/) {
    m_bTimer = false;
}

void CRealTimeWindow::Sleep(unsigned ms) {
    QThread::msleep(static_cast<unsigned long>(ms * pauseScale));
}

void CRealTimeWindow::DispatchWaitingEvents() {
    QCoreApplication::processEvents();
    if (!m_bTimer || Now() < m_nextTick || monitor == nullptr)
        return;
    // Late ticks do not pile up: the next one falls due a period after this one.
    m_nextTick = std::max(m_nextTick + m_period, Now() + 1);
    const qint64 start = Now();
    monitor->OnTimer(MONITOR_TIMER_ID);
    const CMonitorRecord& rec = monitor->m_rec;
    ticks.push_back({start, Now(), rec.m_nTemperature, rec.m_nTempAlarm, rec.m_nDiskAlarm});
    if (afterTick)
        afterTick(static_cast<int>(ticks.size()));
}

bool CRealTimeWindow::QueryFreeSpace(std::uint64_t& freeToCaller, std::uint64_t& total) {
    freeToCaller = diskFree;
    total = diskTotal;
    return diskOk;
}
