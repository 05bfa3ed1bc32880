// A window for runs on a real line: real time, Qt's event loop between ticks, a fake disk.
#pragma once

#include "app/memorywindow.h"
#include "app/monitor.h"

#include <QElapsedTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// One tick as the window saw it.
struct CTickRecord {
    qint64 startMs;
    qint64 endMs;
    std::int32_t temperature;
    std::uint32_t tempAlarm;
    std::uint32_t diskAlarm;
};

// Holds control texts and button states; DispatchWaitingEvents runs Qt's waiting events and
// then the monitor's tick when it is due (one tick however many periods passed, as a window
// timer does). Pauses are real sleeps, scaled by `pauseScale`; the tick period is the one the
// monitor asks for unless `periodMs` is set.
class CRealTimeWindow : public CMemoryWindow, public CMonitorDiskQuery {
public:
    CRealTimeWindow();

    CMonitor* monitor = nullptr;
    double pauseScale = 1.0;
    unsigned periodMs = 0;

    std::vector<std::string> messages;
    std::vector<CTickRecord> ticks;

    // The fake disk.
    bool diskOk = true;
    std::uint64_t diskFree = 50;
    std::uint64_t diskTotal = 100;

    // Runs after each tick with the tick's number (from 1), inside the run's wait loop; a
    // click on Stop made here is dispatched as the real loop would.
    std::function<void(int)> afterTick;

    // Milliseconds since the window was made.
    qint64 Now() const { return m_clock.elapsed(); }

    void ShowMessage(const std::string& text) override;
    void SetTimer(unsigned id, unsigned ms) override;
    void KillTimer(unsigned id) override;
    void Sleep(unsigned ms) override;
    void DispatchWaitingEvents() override;
    bool QueryFreeSpace(std::uint64_t& freeToCaller, std::uint64_t& total) override;

private:
    QElapsedTimer m_clock;
    bool m_bTimer = false;
    qint64 m_period = 0;
    qint64 m_nextTick = 0;
};
