#include "support.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {

// Tests that share a process still get ports of their own.
int g_nNextPort = 1;

} // namespace

void PointPort(int port, const std::string& path) {
    const std::string name = "NORVAK_COM" + std::to_string(port);
    ::setenv(name.c_str(), path.c_str(), 1);
}

void CIntegrationTest::SetUp() {
    m_nPort = g_nNextPort;
    g_nNextPort = g_nNextPort % 200 + 1;
    m_strEnvName = "NORVAK_COM" + std::to_string(m_nPort);
}

void CIntegrationTest::TearDown() {
    ModuleClose();
    ::unsetenv(m_strEnvName.c_str());
}

testing::AssertionResult CIntegrationTest::StartSim(const QStringList& args) {
    return StartOnCom(m_sim, args, m_nPort);
}

testing::AssertionResult CIntegrationTest::StartAndOpen(const QStringList& args, int address,
                                                        int baud) {
    testing::AssertionResult started = StartSim(args);
    if (!started)
        return started;
    const ModuleStatus status = ModuleOpen(m_nPort, baud, address);
    if (status != MODULE_OK)
        return testing::AssertionFailure()
               << "ModuleOpen gave " << status << ": " << ModuleStatusText(status);
    return testing::AssertionSuccess();
}

testing::AssertionResult CIntegrationTest::Control(const QString& line,
                                                   const QString& confirmation) {
    m_sim.Send(line);
    if (!m_sim.WaitForLine(confirmation, LOG_WAIT_MS))
        return testing::AssertionFailure()
               << "no '" << confirmation.toStdString() << "' after '" << line.toStdString()
               << "': " << m_sim.Lines().join(" | ").toStdString();
    return testing::AssertionSuccess();
}

CReading CIntegrationTest::Read(int channel) {
    CReading reading;
    reading.status = ModuleReadValue(channel, reading.value);
    return reading;
}

int CIntegrationTest::AttemptsUntilRead(int maxAttempts, std::int32_t expected) {
    for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
        const CReading reading = Read();
        if (reading.status == MODULE_OK) {
            EXPECT_EQ(reading.value, expected) << "attempt " << attempt;
            return attempt;
        }
    }
    return maxAttempts + 1;
}

void RunEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
