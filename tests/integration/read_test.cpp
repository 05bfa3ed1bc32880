// Reads and output commands through the module link and the serial library to a real
// norvak-sim on a pseudo-terminal.
#include "support.h"

#include <QStringList>

#include <iterator>
#include <ostream>

using IntegrationOutputTest = CIntegrationTest;

namespace {

struct CReadCase {
    const char* name;
    const char* args;     // simulator command line, words split at spaces
    const char* control;  // control line sent after start, or null
    int address;          // module address given to ModuleOpen
    int baud;             // baud given to ModuleOpen
    const char* readText; // the read command as the simulator logs it
    std::int32_t expected;
};

// Names the case in failure messages.
void PrintTo(const CReadCase& c, std::ostream* os) {
    *os << c.name;
}

class IntegrationReadTest : public CIntegrationTest,
                            public testing::WithParamInterface<CReadCase> {};

const CReadCase READ_CASES[] = {
    {"DefaultTemperature", "", nullptr, 1, 9600, "rx ~0175", 25},
    {"TempOption", "--temp 37", nullptr, 1, 9600, "rx ~0175", 37},
    {"TempControlNegative", "", "temp -12", 1, 9600, "rx ~0175", -12},
    {"TempControlThreeHexDigits", "", "temp 1000", 1, 9600, "rx ~0175", 1000},
    {"Address7", "--address 7 --temp 40", nullptr, 7, 9600, "rx ~0775", 40},
    {"Address100", "--address 100 --temp 41", nullptr, 100, 9600, "rx ~10075", 41},
    {"Address255Zero", "--address 255 --temp 0", nullptr, 255, 9600, "rx ~25575", 0},
    {"LineTiming9600", "--baud 9600 --line-timing --temp 33", nullptr, 1, 9600, "rx ~0175", 33},
    {"LineTiming115200", "--baud 115200 --line-timing --temp 39", nullptr, 1, 115200, "rx ~0175",
     39},
};

} // namespace

TEST_P(IntegrationReadTest, ReadsKnownTemperatureThroughComPort) {
    const CReadCase& c = GetParam();
    ASSERT_TRUE(StartAndOpen(QString(c.args).split(' ', Qt::SkipEmptyParts), c.address, c.baud));
    if (c.control != nullptr) {
        ASSERT_TRUE(Control(c.control, QString(c.control)));
    }

    const CReading reading = Read(0);
    EXPECT_EQ(reading.status, MODULE_OK) << ModuleStatusText(reading.status);
    EXPECT_EQ(reading.value, c.expected);
    EXPECT_TRUE(m_sim.WaitForLine(c.readText, LOG_WAIT_MS));
    // The other two channels are answered too, with 0.
    for (int channel : {1, 2}) {
        const CReading other = Read(channel);
        EXPECT_EQ(other.status, MODULE_OK) << "channel " << channel;
        EXPECT_EQ(other.value, 0) << "channel " << channel;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, IntegrationReadTest, testing::ValuesIn(READ_CASES),
                         [](const testing::TestParamInfo<CReadCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

namespace {

struct COutputStep {
    int channel; // -1: clear all outputs
    int state;
};

} // namespace

// Every output command reaches the module as its text and changes exactly the outputs it names.
TEST_F(IntegrationOutputTest, CommandsSeenInSimulatorLog) {
    ASSERT_TRUE(StartAndOpen());
    const COutputStep steps[] = {{-1, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 0}, {1, 1}, {-1, 0}};
    for (const COutputStep& step : steps) {
        const ModuleStatus status =
            step.channel < 0 ? ModuleClearOutputs() : ModuleSetOutput(step.channel, step.state);
        EXPECT_EQ(status, MODULE_OK) << step.channel << " " << step.state;
    }
    // Each reply is logged after its command's lines: with all seven, the log is complete.
    for (std::size_t i = 0; i < std::size(steps); ++i)
        ASSERT_TRUE(m_sim.WaitForLine("tx >", LOG_WAIT_MS)) << i;

    const QStringList expected = {
        "rx #010000",                       // all off already: no change
        "rx #011001", "out 0 1",            //
        "rx #011101", "out 1 1",            //
        "rx #011201", "out 2 1",            //
        "rx #011000", "out 0 0",            //
        "rx #011101",                       // already on: no change
        "rx #010000", "out 1 0", "out 2 0", //
    };
    QStringList seen;
    for (const QString& line : m_sim.Lines()) {
        if (line.startsWith("rx ") || line.startsWith("out "))
            seen.append(line);
    }
    EXPECT_EQ(seen, expected) << seen.join(" | ").toStdString();
    for (int channel : {0, 1, 2})
        EXPECT_EQ(m_sim.Output(channel), 0) << channel;
}
