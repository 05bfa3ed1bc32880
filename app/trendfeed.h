// What the trend window is fed: every module's readings as the run makes them, their rows from
// the alarm view, and on its first opening the last hour of the history file.
#pragma once

#include "app/alarmview.h"
#include "app/monitor.h"
#include "app/trendwindow.h"

#include <cstdint>
#include <string>
#include <vector>

class CTrendFeed : public CMonitorListener, public CLineListener, public CAlarmViewObserver {
public:
    // All three must outlive the feed, which observes the view.
    CTrendFeed(CTrendWindow& window, const CMonitor& monitor, CAlarmView& view);

    // The window's modules from the view, readings forgotten.
    void OnModulesChanged() override;
    // A module's row as the view shows it.
    void OnModuleUpdated(std::size_t index) override;
    // The one module's reading.
    void OnTick(const CMonitorRecord& rec, const MonitorTickReport& report) override;
    // A reading of module `index` on a line of several.
    void OnModuleTick(std::size_t index, const CMonitorRecord& rec,
                      const MonitorTickReport& report) override;

    // Fills what came before this program's first readings from the history file at `path`
    // (empty: none), the last `spanMs` up to `nowMs`; once, the first time it is asked. The
    // number of readings it added.
    std::size_t FillFromHistory(const std::string& path, std::int64_t nowMs, std::int64_t spanMs);

private:
    // Keeps module `index`'s reading and its limits.
    void Take(std::size_t index, const CMonitorRecord& rec, const MonitorTickReport& report);

    CTrendWindow& m_window;
    const CMonitor& m_monitor;
    CAlarmView& m_view;
    // Each module's first live reading, 0 while none: history fills only before it.
    std::vector<std::int64_t> m_firstLiveMs;
    bool m_bFilled = false;
};
