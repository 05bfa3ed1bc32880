// The device itself: paths that name no device, a port held elsewhere, and a device that hangs
// up and comes back while the connection stays open.
#include "support.h"

#include "uart/uart.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <ostream>
#include <sys/file.h>
#include <unistd.h>

using IntegrationOpenTest = CIntegrationTest;
using IntegrationHangupTest = CIntegrationTest;

namespace {

// A port number no other test in this file points anywhere.
constexpr int OTHER_PORT = 250;

enum class CMissingKind { Nothing, DanglingLink, RegularFile };

struct CMissingCase {
    const char* name;
    CMissingKind kind;
};

// Names the case in failure messages.
void PrintTo(const CMissingCase& c, std::ostream* os) {
    *os << c.name;
}

class IntegrationMissingDeviceTest : public CIntegrationTest,
                                     public testing::WithParamInterface<CMissingCase> {};

} // namespace

TEST_P(IntegrationMissingDeviceTest, OpenGivesNoDeviceAndNoConnection) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("com");
    switch (GetParam().kind) {
    case CMissingKind::Nothing:
        break;
    case CMissingKind::DanglingLink:
        ASSERT_TRUE(QFile::link(dir.filePath("gone"), path));
        break;
    case CMissingKind::RegularFile: {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        break;
    }
    }
    PointPort(m_nPort, QFile::encodeName(path).toStdString());
    const ModuleStatus status = ModuleOpen(m_nPort, 9600, 1);
    EXPECT_EQ(status, UART_ERR_NO_DEVICE) << ModuleStatusText(status);
    EXPECT_EQ(g_modulePort, 0);
    EXPECT_EQ(Read().status, MODULE_ERR_NOT_OPEN);
}

INSTANTIATE_TEST_SUITE_P(Cases, IntegrationMissingDeviceTest,
                         testing::Values(CMissingCase{"Nothing", CMissingKind::Nothing},
                                         CMissingCase{"DanglingLink", CMissingKind::DanglingLink},
                                         CMissingCase{"RegularFile", CMissingKind::RegularFile}),
                         [](const testing::TestParamInfo<CMissingCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

TEST_F(IntegrationOpenTest, PortHeldByAnotherOpenIsBusy) {
    ASSERT_TRUE(StartAndOpen({"--temp", "31"}));
    // A second COM number on the same device, in this process.
    PointPort(OTHER_PORT, QFile::encodeName(m_sim.LinkPath()).toStdString());
    EXPECT_EQ(UartOpen(OTHER_PORT, 9600, 8, 0, 0), UART_ERR_BUSY);
    PointPort(OTHER_PORT, QFile::encodeName(m_sim.PtsName()).toStdString());
    EXPECT_EQ(UartOpen(OTHER_PORT, 9600, 8, 0, 0), UART_ERR_BUSY) << "through the pts name";
    ::unsetenv(("NORVAK_COM" + std::to_string(OTHER_PORT)).c_str());
    // The refused opens cost the open connection nothing.
    const CReading reading = Read();
    EXPECT_EQ(reading.status, MODULE_OK) << ModuleStatusText(reading.status);
    EXPECT_EQ(reading.value, 31);
}

TEST_F(IntegrationOpenTest, PortLockedByAnotherProgramIsBusyUntilReleased) {
    ASSERT_TRUE(StartSim({"--temp", "31"}));
    // Another program holding the device as this library does: open and locked.
    const QByteArray link = QFile::encodeName(m_sim.LinkPath());
    const int other = ::open(link.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    const ModuleStatus busy = ModuleOpen(m_nPort, 9600, 1);
    EXPECT_EQ(busy, UART_ERR_BUSY) << ModuleStatusText(busy);
    EXPECT_EQ(g_modulePort, 0);
    ::close(other);

    const ModuleStatus status = ModuleOpen(m_nPort, 9600, 1);
    ASSERT_EQ(status, MODULE_OK) << ModuleStatusText(status);
    const CReading reading = Read();
    EXPECT_EQ(reading.status, MODULE_OK) << ModuleStatusText(reading.status);
    EXPECT_EQ(reading.value, 31);
}

namespace {

enum class CHangupKind {
    ReadWhileGone,  // the library sees the hang-up, then the device comes back
    BackBeforeRead, // the device is back before the library noticed it went
    DuringExchange, // the module hangs up on a command instead of answering
};

struct CHangupCase {
    const char* name;
    CHangupKind kind;
};

// Names the case in failure messages.
void PrintTo(const CHangupCase& c, std::ostream* os) {
    *os << c.name;
}

class IntegrationRecoveryTest : public CIntegrationTest,
                                public testing::WithParamInterface<CHangupCase> {};

constexpr int MAX_ATTEMPTS = 5;

} // namespace

TEST_P(IntegrationRecoveryTest, ReadsResumeWithoutNewOpen) {
    const CHangupCase& c = GetParam();
    ASSERT_TRUE(StartAndOpen({"--temp", "35"}));
    ASSERT_EQ(Read().value, 35);
    const std::uint8_t port = g_modulePort;

    switch (c.kind) {
    case CHangupKind::ReadWhileGone:
        ASSERT_TRUE(Control("hangup", "hangup"));
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer clock;
            clock.start();
            const CReading gone = Read();
            EXPECT_NE(gone.status, MODULE_OK) << i;
            EXPECT_EQ(gone.value, 0) << i;
            EXPECT_LT(clock.elapsed(), EXCHANGE_BOUND_MS) << i;
        }
        EXPECT_NE(ModuleSetOutput(0, 1), MODULE_OK);
        ASSERT_TRUE(Control("reappear", "ready "));
        break;
    case CHangupKind::BackBeforeRead:
        ASSERT_TRUE(Control("hangup", "hangup"));
        ASSERT_TRUE(Control("reappear", "ready "));
        break;
    case CHangupKind::DuringExchange: {
        ASSERT_TRUE(Control("fault hangup 0", "fault hangup on"));
        const CReading cut = Read();
        EXPECT_NE(cut.status, MODULE_OK);
        EXPECT_EQ(cut.value, 0);
        ASSERT_TRUE(m_sim.WaitForLine("hangup", LOG_WAIT_MS));
        ASSERT_TRUE(Control("fault hangup off", "fault hangup off"));
        ASSERT_TRUE(Control("reappear", "ready "));
        break;
    }
    }

    const int attempts = AttemptsUntilRead(MAX_ATTEMPTS, 35);
    std::printf("measured: %s: read again after %d attempt(s)\n", c.name, attempts);
    EXPECT_LE(attempts, 2);
    EXPECT_EQ(g_modulePort, port);
    EXPECT_EQ(ModuleSetOutput(0, 1), MODULE_OK);
    EXPECT_TRUE(m_sim.WaitForLine("out 0 1", LOG_WAIT_MS));
}

INSTANTIATE_TEST_SUITE_P(Cases, IntegrationRecoveryTest,
                         testing::Values(CHangupCase{"ReadWhileGone", CHangupKind::ReadWhileGone},
                                         CHangupCase{"BackBeforeRead", CHangupKind::BackBeforeRead},
                                         CHangupCase{"DuringExchange",
                                                     CHangupKind::DuringExchange}),
                         [](const testing::TestParamInfo<CHangupCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

namespace {

// Before the first exchange notices, the port is still open on the vanished device.
constexpr int UNNOTICED_MS = 500;
constexpr int GONE_ROUNDS = 10;
constexpr int ROUND_MS = 100;

// CPU time this process has used since a start, as a share of the wall time since then.
class CCpuShare {
public:
    CCpuShare() : m_cpuStart(ProcessCpuSeconds()) { m_wall.start(); }
    double CpuSeconds() const { return ProcessCpuSeconds() - m_cpuStart; }
    double WallSeconds() const { return static_cast<double>(m_wall.elapsed()) / 1000.0; }
    double Share() const { return CpuSeconds() / WallSeconds(); }

private:
    double m_cpuStart;
    QElapsedTimer m_wall;
};

} // namespace

// While the device is gone the process idles in its event loop between exchanges, as the
// monitor does; a port that reported errors without end would keep a core busy.
TEST_F(IntegrationHangupTest, CpuStaysLowWhileDeviceIsGone) {
    ASSERT_TRUE(StartAndOpen({"--temp", "36"}));
    ASSERT_EQ(Read().value, 36);
    ASSERT_TRUE(Control("hangup", "hangup"));

    const CCpuShare whole;
    {
        const CCpuShare unnoticed;
        RunEventLoop(UNNOTICED_MS);
        std::printf("measured: CPU while gone, before any exchange: %.2f s in %.2f s = %.1f %% "
                    "of a core (resolution %.0f ms)\n",
                    unnoticed.CpuSeconds(), unnoticed.WallSeconds(), unnoticed.Share() * 100.0,
                    1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK)));
        EXPECT_LT(unnoticed.Share(), IDLE_CPU_SHARE_MAX);
    }
    for (int round = 0; round < GONE_ROUNDS; ++round) {
        QElapsedTimer clock;
        clock.start();
        const CReading gone = Read();
        EXPECT_NE(gone.status, MODULE_OK) << round;
        EXPECT_LT(clock.elapsed(), EXCHANGE_BOUND_MS) << round;
        RunEventLoop(ROUND_MS);
    }
    std::printf("measured: CPU while gone, with an exchange every %d ms: %.2f s in %.2f s = "
                "%.1f %% of a core\n",
                ROUND_MS, whole.CpuSeconds(), whole.WallSeconds(), whole.Share() * 100.0);
    EXPECT_LT(whole.Share(), IDLE_CPU_SHARE_MAX);

    ASSERT_TRUE(Control("reappear", "ready "));
    const int attempts = AttemptsUntilRead(MAX_ATTEMPTS, 36);
    std::printf("measured: read again after %d attempt(s)\n", attempts);
    EXPECT_LE(attempts, 2);
}
