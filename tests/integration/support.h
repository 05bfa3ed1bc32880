// Shared pieces of the integration tests: the module link opened on a real norvak-sim through
// COM n, and what the tests measure about the process itself.
#pragma once

#include "common/bounds.h"
#include "common/procstats.h"
#include "common/simprocess.h"
#include "module/module.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

// One read's outcome.
struct CReading {
    ModuleStatus status = 0;
    std::int32_t value = -1;
};

// A simulator on its own pseudo-terminal, reached through its own COM port number.
class CIntegrationTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the simulator with `args` and points COM m_nPort at its link.
    testing::AssertionResult StartSim(const QStringList& args = {});
    // Starts the simulator and opens the module link on it for `address`.
    testing::AssertionResult StartAndOpen(const QStringList& args = {}, int address = 1,
                                          int baud = 9600);
    // Sends a control line and waits for the log line that confirms it.
    testing::AssertionResult Control(const QString& line, const QString& confirmation);
    // Reads channel `channel` through the module link.
    CReading Read(int channel = 0);
    // Reads channel 0 until it succeeds, at most `maxAttempts` times; the number of attempts
    // it took, or maxAttempts + 1 when none succeeded. A success must give `expected`.
    int AttemptsUntilRead(int maxAttempts, std::int32_t expected);

    SimProcess m_sim;
    int m_nPort = 0;
    std::string m_strEnvName; // NORVAK_COM<m_nPort>
};

// Points COM `port` at `path` for this process.
void PointPort(int port, const std::string& path);

// Runs the event loop for `ms` milliseconds, as the monitor's wait loop does between ticks.
void RunEventLoop(int ms);
