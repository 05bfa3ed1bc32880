// The module link through the Win32 serial backend on COM1, against the simulator.
#include "module/module.h"
#include "simcontrol.h"
#include "uart/uart.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int COM = 1;
constexpr int LOG_WAIT_MS = 2000;

// Each test starts with a confirmed healthy simulator and an open port. A failed ASSERT in SetUp
// skips the test body, but TearDown still runs and closes the module link.
class ModuleWineTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_sim.Available()) << "run through scripts/wine-run.sh --sim";
        ASSERT_TRUE(m_sim.ResetToHealthy()) << m_sim.Tail();
        ASSERT_EQ(ModuleOpen(COM, 9600, 1), MODULE_OK) << m_sim.Tail();
    }
    void TearDown() override { ModuleClose(); }

    CSimControl m_sim;
};

TEST_F(ModuleWineTest, ReadsTheTemperatureAndSwitchesOutputs) {
    ASSERT_TRUE(m_sim.Control("temp 45", "temp 45"));
    std::int32_t value = 0;
    EXPECT_EQ(ModuleReadValue(0, value), MODULE_OK) << m_sim.Tail();
    EXPECT_EQ(value, 45);
    // The line may already be in the log, since the read has finished. The wait still finds it
    // because it searches from just after the "temp 45" match, not from the present moment.
    EXPECT_TRUE(m_sim.WaitForLine("rx ~0175", LOG_WAIT_MS));

    EXPECT_EQ(ModuleSetOutput(0, 1), MODULE_OK);
    EXPECT_TRUE(m_sim.WaitForLine("out 0 1", LOG_WAIT_MS)) << m_sim.Tail();
    EXPECT_EQ(ModuleClearOutputs(), MODULE_OK);
    EXPECT_TRUE(m_sim.WaitForLine("out 0 0", LOG_WAIT_MS)) << m_sim.Tail();

    ASSERT_TRUE(m_sim.Control("temp -5", "temp -5"));
    EXPECT_EQ(ModuleReadValue(0, value), MODULE_OK);
    EXPECT_EQ(value, -5);
}

TEST_F(ModuleWineTest, LineFaultsReachTheCallerAsCodes) {
    // Starts at a nonzero value so that the check for 0 below proves the failed read overwrote it.
    std::int32_t value = 7;
    ASSERT_TRUE(m_sim.Control("fault error", "fault error on"));
    EXPECT_EQ(ModuleReadValue(0, value), MODULE_ERR_REPLY);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(ModuleSetOutput(1, 1), MODULE_ERR_REPLY); // refused, not acknowledged
    ASSERT_TRUE(m_sim.Control("fault off", "fault all off"));

    // Another module's address gets no answer.
    ASSERT_EQ(ModuleOpen(COM, 9600, 2), MODULE_OK);
    EXPECT_EQ(ModuleReadValue(0, value), UART_ERR_TIMEOUT);
    // Back to address 1 without a ModuleClose in between. The reading of 25 is the temperature
    // that ResetToHealthy set.
    ASSERT_EQ(ModuleOpen(COM, 9600, 1), MODULE_OK);
    EXPECT_EQ(ModuleReadValue(0, value), MODULE_OK);
    EXPECT_EQ(value, 25);
}

} // namespace
