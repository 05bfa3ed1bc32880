// Shared pieces of the fault suite.
#include "fault_support.h"

#include "module/module.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

::testing::AssertionResult CSimOnLink::Start(const QStringList& args) {
    return StartOnCom(sim, args);
}

CMonitorRun::CMonitorRun(SimProcess& sim) : m_sim(sim) {
    wnd.monitor = &mon;
    // Real ticks, a little faster than the dialog's, and short pauses: the suite stays short
    // while every exchange still runs at full length.
    wnd.periodMs = 400;
    wnd.pauseScale = 0.2;
    mon.InitRecord();
}

void CMonitorRun::Run(int lastTick) {
    m_lastTick = lastTick;
    wnd.m_texts[IDC_MAX_TEMP] = std::to_string(maxTemp);
    wnd.m_texts[IDC_MIN_FREE_DISK] = std::to_string(minDisk);
    wnd.afterTick = [this](int n) { AfterTick(n); };
    mon.OnActive();
    EXPECT_TRUE(wnd.messages.empty()) << trace << (wnd.messages.empty() ? "" : wnd.messages[0]);
    EXPECT_EQ(static_cast<int>(wnd.ticks.size()), lastTick) << trace;
    EXPECT_EQ(g_bMonitoring, 0u);
}

void CMonitorRun::SetTemp(int temp) {
    m_temps.insert(temp);
    if (temp != simTemp) {
        EXPECT_TRUE(m_sim.Control(QString("temp %1").arg(temp), "temp ")) << trace;
    }
    simTemp = temp;
    m_checkFrom = std::max(m_checkFrom, tick + 1);
}

void CMonitorRun::SetDisk(std::uint64_t pct, bool ok) {
    wnd.diskFree = pct;
    wnd.diskTotal = 100;
    wnd.diskOk = ok;
    m_checkFrom = std::max(m_checkFrom, tick + 1);
}

void CMonitorRun::FaultOn(const QString& control, const QString& logged) {
    EXPECT_TRUE(m_sim.Control(control, logged)) << trace << control.toStdString() << "\n"
                                                << m_sim.Tail().toStdString();
    m_bFaulty = true;
    m_checkFrom = INT_MAX;
}

void CMonitorRun::FaultOff() {
    EXPECT_TRUE(m_sim.Control("fault off", "fault all off")) << trace << m_sim.Tail().toStdString();
    m_bFaulty = false;
    m_checkFrom = tick + 2;
}

void CMonitorRun::HangUp() {
    EXPECT_TRUE(m_sim.Control("hangup", "hangup")) << trace << m_sim.Tail().toStdString();
    m_bFaulty = true;
    m_checkFrom = INT_MAX;
}

void CMonitorRun::Reappear() {
    EXPECT_TRUE(m_sim.Control("reappear", "ready ")) << trace << m_sim.Tail().toStdString();
    m_bFaulty = false;
    m_checkFrom = tick + 2;
}

void CMonitorRun::AfterTick(int n) {
    tick = n;
    CheckTickBounds(n);
    if (n >= m_checkFrom)
        CheckProperty(n);
    const auto step = m_steps.find(n);
    if (step != m_steps.end())
        step->second();
    if (n >= m_lastTick)
        mon.OnActive(); // the click on Stop, dispatched by the run's own loop
}

void CMonitorRun::CheckTickBounds(int n) {
    const CTickRecord& t = wnd.ticks.back();
    // A tick makes at most three exchanges, each bounded by its deadline.
    EXPECT_LT(t.endMs - t.startMs, 3 * EXCHANGE_TIMEOUT_MS + EXCHANGE_BOUND_MS)
        << trace << "tick " << n;
    if (n > 1) {
        const CTickRecord& prev = wnd.ticks[wnd.ticks.size() - 2];
        // The run polls on: the next tick starts within a period of the last one's end.
        EXPECT_LT(t.startMs - prev.endMs, static_cast<qint64>(wnd.periodMs) + EXCHANGE_BOUND_MS)
            << trace << "tick " << n;
    }
    const std::int32_t temp = t.temperature;
    // A reading is the simulator's temperature (now or before a change) or the failure mark,
    // never a partial, stray or garbled reply.
    if (!wrongReadingPossible) {
        EXPECT_TRUE(temp == MONITOR_TEMP_READ_FAILED || m_temps.count(temp) != 0)
            << trace << "tick " << n << " read " << temp << "\n"
            << m_sim.Tail().toStdString();
    }
}

void CMonitorRun::CheckProperty(int n) {
    ++checkedTicks;
    const CMonitorRecord& rec = mon.m_rec;
    const int wantTemp = std::int64_t{simTemp} >= std::int64_t{maxTemp} ? 1 : 0;
    const std::uint64_t pct =
        wnd.diskOk && wnd.diskTotal != 0 ? wnd.diskFree * 100 / wnd.diskTotal : 0;
    const int wantDisk = minDisk >= pct ? 1 : 0;
    EXPECT_EQ(rec.m_nTemperature, simTemp) << trace << "tick " << n;
    EXPECT_TRUE(m_sim.WaitOutputs(wantTemp, wantDisk, 1000))
        << trace << "tick " << n << ": outputs " << m_sim.Output(0) << " " << m_sim.Output(1)
        << ", alarm conditions " << wantTemp << " " << wantDisk << " (temperature " << simTemp
        << ", free " << pct << " %)\n"
        << m_sim.Tail().toStdString();
    EXPECT_EQ(rec.m_nTempAlarm, static_cast<std::uint32_t>(wantTemp)) << trace << "tick " << n;
    EXPECT_EQ(rec.m_nDiskAlarm, static_cast<std::uint32_t>(wantDisk)) << trace << "tick " << n;
}

int LockFileCount(const QString& path) {
    return static_cast<int>(SerialLockFiles(path).size());
}
