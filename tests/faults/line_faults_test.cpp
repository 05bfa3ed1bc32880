// A fault of one module on a line of three, through the line's run on the simulator: the
// neighbours' outputs follow their own readings throughout, and the faulty module's within two
// periods of its answers being healthy again.
#include "fault_support.h"

#include "monitor/linerun.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct ModuleFault {
    const char* name;
    const char* control; // for module 2 alone
    const char* logged;
};

const ModuleFault g_moduleFaults[] = {
    {"silence", "@2 fault silence", "@2 fault silence on"},
    {"garbage", "@2 fault garbage", "@2 fault garbage on"},
    // Within the guard time after its timeout (300 + 100 ms).
    {"late", "@2 fault late=350", "@2 fault late on"},
    {"double", "@2 fault double", "@2 fault double on"},
    {"restart", "@2 fault restart 1500", "@2 restart: "},
};

void PrintTo(const ModuleFault& f, std::ostream* os) {
    *os << f.name;
}

// Half the drive free: no disk alarm anywhere.
class CHalfFreeDisk : public CMonitorDiskQuery {
public:
    bool QueryFreeSpace(std::uint64_t& freeToCaller, std::uint64_t& total) override {
        freeToCaller = 50;
        total = 100;
        return true;
    }
};

// Output `channel` of module `address` as the simulator last logged it (0 before any).
int OutputOf(SimProcess& sim, int address, int channel) {
    const QRegularExpression out(QStringLiteral("^@%1 out %2 ([01])$").arg(address).arg(channel));
    const QRegularExpression restart(QStringLiteral("^@%1 restart: ").arg(address));
    const QStringList lines = sim.Lines();
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QRegularExpressionMatch m = out.match(*it);
        if (m.hasMatch())
            return m.captured(1).toInt();
        if (restart.match(*it).hasMatch())
            return 0; // a restart switches every output off
    }
    return 0;
}

// True once module `address`'s outputs are `out0` and `out1` within timeoutMs: the simulator's
// log trails its replies a little.
bool OutputsBecome(SimProcess& sim, int address, int out0, int out1, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    do {
        if (OutputOf(sim, address, 0) == out0 && OutputOf(sim, address, 1) == out1)
            return true;
        QThread::msleep(20);
    } while (clock.elapsed() < timeoutMs);
    return false;
}

class LineThroughModuleFault : public ::testing::TestWithParam<ModuleFault> {
protected:
    void TearDown() override { m_run.Stop(); }
    CSimOnLink m_line;
    CHalfFreeDisk m_disk;
    CLineRun m_run{m_disk};
};

TEST_P(LineThroughModuleFault, TheNeighboursFollowTheirReadingsAndItFollowsOnceHealthy) {
    const ModuleFault& fault = GetParam();
    ASSERT_TRUE(m_line.Start({"--address", "1-3", "--temp", "25"}));
    SimProcess& sim = m_line.sim;
    ASSERT_TRUE(sim.Control(QStringLiteral("@1 temp 45"), QStringLiteral("@1 temp 45")));
    ASSERT_TRUE(sim.Control(QStringLiteral("@3 temp 45"), QStringLiteral("@3 temp 45")));
    MonitorLineSettings line;
    for (std::uint32_t address : {1u, 2u, 3u}) {
        MonitorModuleSettings module;
        module.address = address;
        line.modules.push_back(module);
    }
    ASSERT_EQ(m_run.Start(line), MODULE_OK);

    // Ticks a little faster than the service's, the schedule on its own clock of periods.
    constexpr int TICKS = 9;
    constexpr unsigned TICK_MS = 500;
    for (int tick = 1; tick <= TICKS; ++tick) {
        m_run.Tick(static_cast<std::uint64_t>(tick) * LINE_PERIOD_MS);
        SCOPED_TRACE("tick " + std::to_string(tick));
        // Whatever module 2 does, its neighbours are read and switched as their readings say.
        EXPECT_TRUE(OutputsBecome(sim, 1, 1, 0, 300)) << sim.Tail(30).toStdString();
        EXPECT_TRUE(OutputsBecome(sim, 3, 1, 0, 300)) << sim.Tail(30).toStdString();
        EXPECT_EQ(m_run.Record(0).m_nTemperature, 45);
        EXPECT_EQ(m_run.Record(2).m_nTemperature, 45);
        if (tick == 2) {
            ASSERT_TRUE(
                sim.Control(QString::fromLatin1(fault.control), QString::fromLatin1(fault.logged)));
            // Its condition changes while it is faulty.
            ASSERT_TRUE(sim.Control(QStringLiteral("@2 temp 45"), QStringLiteral("@2 temp 45")));
        }
        if (tick == 4 && fault.name != std::string("restart")) {
            ASSERT_TRUE(
                sim.Control(QStringLiteral("@2 fault off"), QStringLiteral("@2 fault all off")));
        }
        // Healthy again from tick 5 on: within two periods its outputs follow its reading.
        if (tick >= 6) {
            EXPECT_TRUE(OutputsBecome(sim, 2, 1, 0, 300)) << sim.Tail(30).toStdString();
            EXPECT_EQ(m_run.Record(1).m_nTemperature, 45);
        }
        QThread::msleep(TICK_MS);
    }
    EXPECT_TRUE(m_run.Answering(0) && m_run.Answering(2));
}

INSTANTIATE_TEST_SUITE_P(Modules, LineThroughModuleFault, ::testing::ValuesIn(g_moduleFaults),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
