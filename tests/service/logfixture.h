// Test fixture: norvak-monitord started on norvak-sim with the standard streams a test chooses,
// for the tests of what it logs and how.
#pragma once

#include "common/childprocess.h"
#include "common/simprocess.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>

// Generous: CI runs these under sanitizers on two cores.
constexpr int LINE_WAIT_MS = 15000;
constexpr int EXIT_WAIT_MS = 15000;
// The smallest pipe Linux makes: one page.
constexpr int SMALL_PIPE_BYTES = 4096;

class LogDaemonTest : public testing::Test {
protected:
    // Starts the simulator at 25 C; fails the test when it does not come up.
    void SetUp() override;
    // Starts `program` with `args` and COM 1 on the simulator, `env` ("NAME=value" each) added
    // to its environment; false when it did not start.
    bool StartDaemon(CChildProcess& daemon, const QStringList& args,
                     const CChildOptions& options = {.journal = CChildJournal::Stdout},
                     const QStringList& env = {},
                     const QString& program = QStringLiteral(NORVAK_MONITORD));
    // Waits for `count` more reads than the simulator has seen so far.
    bool WaitReads(int count);
    // The daemon's and the simulator's last lines, for failure messages.
    std::string Trace(CChildProcess& daemon);

    SimProcess m_sim;
};

// `line` without the local time stamp a line of the terminal form begins with; `line` itself
// when it has none.
QString WithoutTimeStamp(const QString& line);
