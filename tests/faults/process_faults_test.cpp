// Faults that need a process of their own: a port held by another program, a device the user
// may not open, the CPU a run costs while its device is gone, and a killed monitor restarted.
#include "fault_support.h"

#include "common/childprocess.h"

#include "module/module.h"
#include "uart/uart.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

const char* const HELPER = NORVAK_FAULT_HELPER;

// Starts the helper as a child with COM 1 on `link` (under `wrapper` when one is given), its
// errors on the test's.
bool StartHelper(CChildProcess& helper, const QString& link, const QStringList& args,
                 const QStringList& wrapper = {}) {
    const QString helperPath = QString::fromLocal8Bit(HELPER);
    if (wrapper.isEmpty())
        return helper.Start(helperPath, args, ComEnvironment(link),
                            {.errors = CChildErrors::Inherit});
    return helper.Start(wrapper[0], wrapper.mid(1) + QStringList{helperPath} + args,
                        ComEnvironment(link), {.errors = CChildErrors::Inherit});
}

// The helper's next line that begins with `prefix`, or "" when none comes in time.
std::string NextLine(CChildProcess& helper, const char* prefix, int timeoutMs = 5000) {
    QString line;
    return helper.WaitForLine(QString::fromLatin1(prefix), timeoutMs, &line) ? line.toStdString()
                                                                             : std::string();
}

// Ends the helper's input; true when it then exits within timeoutMs.
bool Finish(CChildProcess& helper, int timeoutMs = 10000) {
    helper.CloseStdin();
    return helper.WaitForExit(timeoutMs) != CHILD_RUNNING;
}

// A start as the dialog makes it, in this process; returns the first message box's text.
std::string StartHere(bool& startedAndStopped) {
    CRealTimeWindow wnd;
    wnd.pauseScale = 0.1;
    CMonitor mon(wnd, wnd);
    wnd.monitor = &mon;
    mon.InitRecord();
    startedAndStopped = false;
    wnd.afterTick = [&](int) {
        startedAndStopped = true;
        mon.OnActive();
    };
    mon.OnActive();
    EXPECT_TRUE(wnd.m_enabled[IDC_ACTIVE]) << "Active must be usable again";
    EXPECT_TRUE(wnd.m_enabled[IDOK]);
    EXPECT_EQ(g_bMonitoring, 0u);
    return wnd.messages.empty() ? "" : wnd.messages[0];
}

TEST(PortFaults, PortHeldByAnotherProgramGivesBusyAndTheStartMessage) {
    CSimOnLink line;
    ASSERT_TRUE(line.Start({"--temp", "25"}));
    {
        CChildProcess holder;
        ASSERT_TRUE(StartHelper(holder, line.Link(), {"hold"}));
        ASSERT_EQ(NextLine(holder, "held"), "held 0") << holder.Tail().toStdString();

        EXPECT_EQ(ModuleOpen(1, 9600, 1), UART_ERR_BUSY);
        bool ran = false;
        const std::string message = StartHere(ran);
        EXPECT_FALSE(ran);
        EXPECT_EQ(message.rfind("Norvak Initialize Error! Error Code=3", 0), 0u) << message;
        EXPECT_TRUE(Finish(holder));
    }
    // Once the other program is gone the port is ours: nothing else broke.
    bool ran = false;
    EXPECT_EQ(StartHere(ran), "");
    EXPECT_TRUE(ran);
    ModuleClose();
}

TEST(PortFaults, DeviceTheUserMayNotOpenGivesPermissionDeniedAndTheStartMessage) {
    CSimOnLink line;
    ASSERT_TRUE(line.Start({"--temp", "25"}));
    const QString target = QFile::symLinkTarget(line.Link());
    ASSERT_FALSE(target.isEmpty());

    QStringList wrapper;
    struct stat saved = {};
    const bool root = ::geteuid() == 0;
    if (root) {
        // As root every device opens: run the helper as an unprivileged user, who may reach
        // the link but not the terminal behind it.
        wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        ASSERT_EQ(::chmod(QFile::encodeName(line.Dir()).constData(), 0755), 0);
    } else {
        ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &saved), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0), 0);
    }
    CChildProcess probe;
    ASSERT_TRUE(StartHelper(probe, line.Link(), {"open"}, wrapper));
    const std::string code = NextLine(probe, "code");
    const std::string message = NextLine(probe, "message");
    const std::string after = NextLine(probe, "active-enabled");
    EXPECT_TRUE(Finish(probe));
    if (!root)
        ::chmod(QFile::encodeName(target).constData(), saved.st_mode & 07777);

    EXPECT_EQ(code, "code " + std::to_string(UART_ERR_PERMISSION)) << probe.Tail().toStdString();
    EXPECT_EQ(message.rfind("message Norvak Initialize Error! Error Code=2", 0), 0u)
        << probe.Tail().toStdString();
    EXPECT_EQ(after, "active-enabled 1 monitoring 0") << probe.Tail().toStdString();

    // The user who may open it still can.
    bool ran = false;
    EXPECT_EQ(StartHere(ran), "");
    EXPECT_TRUE(ran);
    ModuleClose();
}

// A run whose device is gone costs next to nothing, and reads again within two ticks of the
// device's return.
TEST(HangUp, RunCostsNextToNothingWhileTheDeviceIsGone) {
    CSimOnLink line;
    ASSERT_TRUE(line.Start({"--temp", "25"}));
    SimProcess& sim = line.sim;
    CChildProcess run;
    ASSERT_TRUE(StartHelper(run, line.Link(), {"monitor"}));
    ASSERT_EQ(NextLine(run, "tick 2"), "tick 2 temp 25 alarms 0 0") << run.Tail().toStdString();

    ASSERT_TRUE(sim.Control("hangup", "hangup"));
    ASSERT_NE(NextLine(run, "tick 4 temp 9999"), "") << run.Tail().toStdString();
    constexpr double WINDOW_S = 4.0;
    const double cpu0 = ProcessCpuSeconds(run.Pid());
    QElapsedTimer clock;
    clock.start();
    QThread::msleep(static_cast<unsigned long>(WINDOW_S * 1000));
    const double cpu1 = ProcessCpuSeconds(run.Pid());
    const double share = (cpu1 - cpu0) / (static_cast<double>(clock.elapsed()) / 1000.0);
    ASSERT_GE(cpu0, 0.0);
    EXPECT_LT(share, IDLE_CPU_SHARE_MAX)
        << "a run with its device gone used " << share * 100 << " % of a core";

    run.TakeLines(); // the ticks while this side waited
    ASSERT_TRUE(sim.Control("reappear", "ready "));
    // A tick that began before the return may still miss it; the next one must not.
    std::string line1 = NextLine(run, "tick");
    std::string line2 = NextLine(run, "tick");
    const bool back =
        line1.find("temp 25 ") != std::string::npos || line2.find("temp 25 ") != std::string::npos;
    EXPECT_TRUE(back) << run.Tail().toStdString();
    std::printf("[figure] hang-up: run used %.3f %% of a core over %.1f s with the device gone; "
                "after the return: %s / %s\n",
                share * 100, static_cast<double>(clock.elapsed()) / 1000.0, line1.c_str(),
                line2.c_str());
}

namespace {

// A killed monitor leaves its pseudo-terminal in exclusive mode while the simulator holds the
// other side, and then every open but root's fails busy. A real port's exclusive mode ends
// with its last close; Clear stands in for that close, through a descriptor opened first.
class CLastClose {
public:
    explicit CLastClose(const QString& device)
        : m_fd(::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    ~CLastClose() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CLastClose(const CLastClose&) = delete;
    CLastClose& operator=(const CLastClose&) = delete;
    // True when the device could be opened.
    bool Ok() const { return m_fd >= 0; }
    // Ends the exclusive mode a killed holder left.
    bool Clear() const { return ::ioctl(m_fd, TIOCNXCL) == 0; }

private:
    int m_fd;
};

} // namespace

// A monitor killed in the middle of a run leaves the outputs as they were; the next one
// clears them and sets them again from fresh readings on its first tick.
TEST(Restart, KilledAndRestartedMonitorSetsBothOutputsFromFreshReadingsOnItsFirstTick) {
    CSimOnLink line;
    ASSERT_TRUE(line.Start({"--temp", "45"}));
    SimProcess& sim = line.sim;
    const CLastClose lastClose(QFileInfo(line.Link()).canonicalFilePath());
    ASSERT_TRUE(lastClose.Ok()) << line.Link().toStdString();
    const QStringList alarmDisk = {"monitor", "--disk-pct", "10"};
    {
        CChildProcess first;
        ASSERT_TRUE(StartHelper(first, line.Link(), alarmDisk));
        ASSERT_NE(NextLine(first, "tick 1"), "") << first.Tail().toStdString();
        ASSERT_TRUE(sim.WaitOutputs(1, 1, 2000)) << sim.Tail().toStdString();
        first.Kill();
        ASSERT_TRUE(lastClose.Clear());
    }
    // Same conditions: the restart's clear switches both off, its first tick both on again.
    {
        CChildProcess second;
        ASSERT_TRUE(StartHelper(second, line.Link(), alarmDisk));
        EXPECT_EQ(NextLine(second, "tick 1"), "tick 1 temp 45 alarms 1 1")
            << second.Tail().toStdString();
        EXPECT_TRUE(sim.WaitOutputs(1, 1, 2000)) << sim.Tail().toStdString();
        EXPECT_GE(sim.CountLines("out 0 1"), 2) << sim.Tail().toStdString();
        second.Kill();
        ASSERT_TRUE(lastClose.Clear());
    }
    // Changed while no monitor ran: the first tick follows the fresh reading.
    ASSERT_TRUE(sim.Control("temp 30", "temp "));
    {
        CChildProcess third;
        ASSERT_TRUE(StartHelper(third, line.Link(), {"monitor", "--disk-pct", "60"}));
        EXPECT_EQ(NextLine(third, "tick 1"), "tick 1 temp 30 alarms 0 0")
            << third.Tail().toStdString();
        EXPECT_TRUE(sim.WaitOutputs(0, 0, 2000)) << sim.Tail().toStdString();
        third.Kill();
        ASSERT_TRUE(lastClose.Clear());
    }
    {
        CChildProcess fourth;
        ASSERT_TRUE(
            StartHelper(fourth, line.Link(), {"monitor", "--disk-pct", "20", "--max-temp", "30"}));
        EXPECT_EQ(NextLine(fourth, "tick 1"), "tick 1 temp 30 alarms 1 1")
            << fourth.Tail().toStdString();
        EXPECT_TRUE(sim.WaitOutputs(1, 1, 2000)) << sim.Tail().toStdString();
        fourth.Kill();
    }
}

} // namespace
