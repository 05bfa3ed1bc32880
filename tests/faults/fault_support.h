// Shared pieces of the fault suite: a temp dir with the simulator's link, a monitor run over
// a real line with the alarm property checked after every tick, and process probes.
#pragma once

#include "app/monitor.h"
#include "common/bounds.h"
#include "common/procstats.h"
#include "common/simprocess.h"
#include "realtime_window.h"

#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

// A simulator on its link in a fresh temp dir, named COM 1 for this process.
class CSimOnLink {
public:
    CSimOnLink() = default;
    CSimOnLink(const CSimOnLink&) = delete;
    CSimOnLink& operator=(const CSimOnLink&) = delete;
    // Starts the simulator with `args`; false (with the reason) when it does not come up.
    ::testing::AssertionResult Start(const QStringList& args = {});
    QString Link() const { return sim.LinkPath(); }
    QString Dir() const { return QFileInfo(sim.LinkPath()).path(); }
    SimProcess sim;
};

// A monitor run on the simulator's line. Steps run after given ticks; after every tick from the
// point where the line has been healthy again for two ticks (or the conditions changed on a
// healthy line one tick ago), the simulator's outputs must equal the alarm conditions of the
// current readings, and the dialog must show the simulator's temperature.
class CMonitorRun {
public:
    explicit CMonitorRun(SimProcess& sim);

    CRealTimeWindow wnd;
    CMonitor mon{wnd, wnd};
    std::uint32_t maxTemp = 40;
    std::uint32_t minDisk = 20;
    std::string trace; // printed with every failure, e.g. the seed

    // After tick `after` (from 1), run `step`.
    void At(int after, std::function<void()> step) { m_steps[after] = std::move(step); }
    // Starts the run with Active and stops it with Stop after tick `lastTick`.
    void Run(int lastTick);

    // Condition changes and faults, to be called from steps.
    void SetTemp(int temp);
    void SetDisk(std::uint64_t pct, bool ok = true);
    void FaultOn(const QString& control, const QString& logged);
    void FaultOff();
    void HangUp();
    void Reappear();

    int simTemp = 25;
    int tick = 0;
    int checkedTicks = 0; // ticks at which the property was checked
    bool wrongReadingPossible = false;

private:
    void AfterTick(int n);
    void CheckProperty(int n);
    void CheckTickBounds(int n);

    SimProcess& m_sim;
    std::map<int, std::function<void()>> m_steps;
    std::set<int> m_temps{25};
    int m_checkFrom = 1;
    bool m_bFaulty = false;
    int m_lastTick = 0;
};

// Qt's lock files for the device at `path` (their names hold the path).
int LockFileCount(const QString& path);
