// The simulator's three commands, its address and its log, checked on the bytes of the line.
#include <gtest/gtest.h>

#include "common/simprocess.h"
#include "line.h"
#include "sim/module.h"

#include <cctype>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Checks the simulator at two levels from one table, COMMAND_CASES: first by calling
// SimParseCommand and SimAnswer directly, then by starting the program and talking through its
// link. The process tests share a sequence: start the simulator, open a CTestLine on its link,
// write commands ended by a carriage return and compare the bytes that come back. Where a test
// changes state through a control line, it waits for the matching log line before using the
// terminal. The remaining tests cover the log, the temperature's notation, overlong commands and
// random input.
constexpr int WAIT_MS = 3000;

// The command and the reply are stored without their carriage return; the test on the line adds it
// to both.
struct CCommandCase {
    int address;
    const char* command;
    const char* reply; // "" when the module must not answer
};

// Two digits below 100, three from 100: the reply to a read of channel 0 at 25 degrees.
std::string Probe(int address) {
    // The width in %02d is a minimum, so 7 gives "~0775" while 255 gives "~25575".
    char text[16];
    std::snprintf(text, sizeof text, "~%02d75", address);
    return text;
}

// At 25 degrees a read answers "!19", because 25 is 19 in hexadecimal. A malformed command at the
// module's address earns "?" and the address, as "#01000" does at 1, while one for another address
// gets silence. The address width matters too: module 10 answers "~1075" but not "~10075", and
// module 100 does the reverse.
const CCommandCase COMMAND_CASES[] = {
    {1, "#010000", ">"},     {1, "#011001", ">"},    {1, "#011200", ">"},    {1, "~0175", "!19"},
    {1, "~0176", "!0"},      {1, "~0177", "!0"},     {1, "~0174", "?01"},    {1, "~0178", "?01"},
    {1, "#011300", "?01"},   {1, "#011002", "?01"},  {1, "#011010", "?01"},  {1, "#01000", "?01"},
    {1, "#01", "?01"},       {1, "$012", "?01"},     {1, "~01750", "?01"},   {1, "#021001", ""},
    {1, "~0275", ""},        {1, "~175", ""},        {1, "hello", ""},       {1, "", ""},
    {1, "!19", ""},          {1, ">", ""},           {7, "~0775", "!19"},    {7, "#071101", ">"},
    {7, "~0175", ""},        {10, "~1075", "!19"},   {10, "~10075", ""},     {10, "#1000000", ""},
    {100, "~10075", "!19"},  {100, "#1001001", ">"}, {100, "#1000000", ">"}, {100, "~1075", ""},
    {100, "~10078", "?100"}, {255, "~25575", "!19"}, {255, "#2551201", ">"}, {255, "~2575", ""},
};

// Names the case in failure messages.
void PrintTo(const CCommandCase& c, std::ostream* os) {
    *os << "address " << c.address << ", command \"" << c.command << "\"";
}

// A test name from the command: letters and digits kept, the rest spelled out.
std::string CaseName(const testing::TestParamInfo<CCommandCase>& info) {
    // The index at the end keeps names unique, since '$', '!' and '>' all turn into "X". The first
    // case becomes "At1_Set010000_0", and the empty command becomes "At1__19".
    std::string name = "At" + std::to_string(info.param.address) + "_";
    for (const char* c = info.param.command; *c != '\0'; ++c) {
        // The cast is needed because isalnum is undefined for a negative char.
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
        else
            name += *c == '#' ? "Set" : *c == '~' ? "Read" : "X";
    }
    return name + "_" + std::to_string(info.index);
}

class SimCommandTable : public testing::TestWithParam<CCommandCase> {};

// The module's own rules, without a terminal: what it answers to one complete command.
TEST_P(SimCommandTable, AnswerOfTheModule) {
    const CCommandCase& c = GetParam();
    const CSimCommand command = SimParseCommand(c.command, c.address);
    const std::optional<std::string> reply = SimAnswer(command, c.address, 25);
    EXPECT_EQ(reply.value_or(""), c.reply);
    // The comparison above treats a missing reply and an empty one alike. This one insists that
    // silence is an empty optional.
    EXPECT_EQ(reply.has_value(), *c.reply != '\0');
}

INSTANTIATE_TEST_SUITE_P(Cases, SimCommandTable, testing::ValuesIn(COMMAND_CASES), CaseName);

class SimCommandsAtAddress : public testing::TestWithParam<int> {};

// Each command, then a read that must be answered: what came before its reply is the answer.
TEST_P(SimCommandsAtAddress, AnswersTheThreeCommandsAtItsAddressOnly) {
    const int address = GetParam();
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--address", QString::number(address), "--temp", "25"}));
    CTestLine line(sim.LinkPath());
    ASSERT_TRUE(line.IsOpen());
    for (const CCommandCase& c : COMMAND_CASES) {
        if (c.address != address)
            continue;
        const std::string expected =
            (*c.reply ? std::string(c.reply) + "\r" : std::string()) + "!19\r";
        // Both commands go out in one write, so the simulator has to separate them at the carriage
        // return. A silent case ends as soon as the read is answered instead of using up the
        // timeout.
        ASSERT_TRUE(line.Write(std::string(c.command) + "\r" + Probe(address) + "\r"));
        EXPECT_EQ(line.ReadUntil("!19\r", WAIT_MS), expected)
            << "address " << address << ", command " << c.command;
    }
}

// Every address the table names, each in a simulator of its own.
std::vector<int> TableAddresses() {
    // The set drops repeats and sorts, giving 1, 7, 10, 100 and 255. The test names below need
    // this, as they are made from the address alone.
    std::set<int> addresses;
    for (const CCommandCase& c : COMMAND_CASES)
        addresses.insert(c.address);
    return {addresses.begin(), addresses.end()};
}

INSTANTIATE_TEST_SUITE_P(Addresses, SimCommandsAtAddress, testing::ValuesIn(TableAddresses()),
                         [](const testing::TestParamInfo<int>& testCase) {
                             return "Address" + std::to_string(testCase.param);
                         });

TEST(SimCommands, LogsCommandsAndEveryChangeOfAnOutput) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start());
    CTestLine line(sim.LinkPath());
    ASSERT_TRUE(line.IsOpen());
    // The second "#011001" and the "#011100" leave their outputs as they were, so they log no
    // "out" line. "#010000" switches off outputs 0 and 2 together and logs one line for each.
    for (const char* command : {"#011001", "#011001", "#011201", "#011100", "#010000"})
        EXPECT_EQ(line.Exchange(command), ">\r");
    // In the expected log the line feed is gone, and the bytes 01 and FF and the backslash appear
    // as \x01, \xFF and \x5C.
    ASSERT_TRUE(line.Write("~01\x01\xFF\\\n75\r"));
    // This is the last line the test expects, so the log is complete once it has arrived.
    ASSERT_TRUE(sim.WaitForLine("tx ?01", WAIT_MS));

    QStringList log;
    for (const QString& l : sim.Lines()) {
        if (l.startsWith("out ") || l.startsWith("rx ") || l.startsWith("tx "))
            log.append(l);
    }
    const QStringList expected = {
        "rx #011001", "out 0 1", "tx >",    "rx #011001", "tx >",
        "rx #011201", "out 2 1", "tx >",    "rx #011100", "tx >",
        "rx #010000", "out 0 0", "out 2 0", "tx >",       "rx ~01\\x01\\xFF\\x5C75",
        "tx ?01"};
    EXPECT_EQ(log.join('\n').toStdString(), expected.join('\n').toStdString());
    EXPECT_EQ(sim.Output(0), 0);
    EXPECT_EQ(sim.Output(2), 0);
}

// Here the reply includes its carriage return, unlike in CCommandCase.
struct CTemperatureCase {
    const char* name;
    QStringList args;
    const char* control; // nullptr: none
    const char* reply;
};

// Names the case in failure messages.
void PrintTo(const CTemperatureCase& c, std::ostream* os) {
    *os << c.name;
}

// Negative values are a minus sign and the magnitude in hexadecimal, not two's complement.
// "Lowest" is the edge case: its magnitude, 2147483648, does not fit a 32-bit int.
const CTemperatureCase TEMPERATURE_CASES[] = {
    {"Default", {}, nullptr, "!19\r"},
    {"Zero", {"--temp", "0"}, nullptr, "!0\r"},
    {"Negative", {"--temp", "-5"}, nullptr, "!-5\r"},
    {"Lowest", {"--temp", "-2147483648"}, nullptr, "!-80000000\r"},
    {"FourDigits", {"--temp", "9999"}, nullptr, "!270F\r"},
    {"Control", {}, "temp 255", "!FF\r"},
    {"ControlEndsProfile", {"--profile", "wave"}, "temp 41", "!29\r"},
};

class SimTemperature : public testing::TestWithParam<CTemperatureCase> {};

TEST_P(SimTemperature, ReadsTheTemperatureInHexadecimal) {
    const CTemperatureCase& c = GetParam();
    SimProcess sim;
    ASSERT_TRUE(sim.Start(c.args));
    if (c.control) {
        sim.Send(c.control);
        // The log line has the same text as the control line. Without this wait the read could be
        // answered with the earlier temperature.
        ASSERT_TRUE(sim.WaitForLine(c.control, WAIT_MS));
    }
    CTestLine line(sim.LinkPath());
    EXPECT_EQ(line.Exchange("~0175"), c.reply) << c.args.join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, SimTemperature, testing::ValuesIn(TEMPERATURE_CASES),
                         [](const testing::TestParamInfo<CTemperatureCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

// A slow wave must stay within its bounds and cross the default maximum of 40 both ways.
TEST(SimCommands, WaveProfileCrossesItsMiddle) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--profile", "wave:30:50:1"}));
    CTestLine line(sim.LinkPath());
    bool low = false;
    bool high = false;
    // Up to 500 reads with a 10 ms pause give the wave, whose period is 1 second, several rounds
    // to reach both ends.
    for (int i = 0; i < 500 && !(low && high); ++i) {
        const std::string reply = line.Exchange("~0175");
        // Stops the test on an empty or different reply before substr and stoi can throw on it.
        ASSERT_EQ(reply.substr(0, 1), "!");
        // stoi ends at the carriage return, so "!1E\r" gives 30.
        const int value = std::stoi(reply.substr(1), nullptr, 16);
        ASSERT_GE(value, 30);
        ASSERT_LE(value, 50);
        low = low || value <= 35;
        high = high || value >= 45;
        line.ReadFor(10);
    }
    EXPECT_TRUE(low && high);
}

TEST(SimLine, OverlongCommandIsCutAt64AndTheNextCommandWorks) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start());
    CTestLine line(sim.LinkPath());
    // The first 64 of these 305 characters are "~0175" and 59 times 'x'.
    const std::string longCommand = "~0175" + std::string(300, 'x');
    // Cut to 64 characters it is still a command at its address, so "?01".
    ASSERT_TRUE(line.Write(longCommand + "\r~0175\r"));
    // A single "?01" shows that the cut-off rest was dropped and not taken for another command.
    EXPECT_EQ(line.ReadUntil("!19\r", WAIT_MS), "?01\r!19\r");
    QString rx;
    ASSERT_TRUE(sim.WaitForLine("rx ", WAIT_MS, &rx));
    EXPECT_EQ(rx, "rx " + QString::fromStdString(longCommand.substr(0, 64)));
}

// Random bytes on the line and random control lines must neither crash nor wedge it.
TEST(SimLine, SurvivesRandomBytes) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start());
    CTestLine line(sim.LinkPath());
    // A fixed seed repeats the same bytes from run to run with a given standard library.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int block = 0; block < 64; ++block) {
        std::string bytes(1024, '\0');
        for (char& c : bytes)
            c = static_cast<char>(byte(rng));
        ASSERT_TRUE(line.Write(bytes));
        line.ReadFor(0); // keep its replies from piling up
        std::string control(64, '\0');
        // The result lies between 1 and 127, so a control line holds no zero byte and stays ASCII.
        for (char& c : control)
            c = static_cast<char>(byte(rng) % 0x7F + 1);
        if (control.rfind("quit", 0) != 0)
            sim.Send(QString::fromLatin1(control.data(), 64).remove('\n'));
    }
    // The leading carriage return ends whatever unfinished command the random bytes left behind.
    ASSERT_TRUE(line.Write("\r~0175\r"));
    const std::string tail = line.ReadUntil("!19\r", 10000);
    // Must come first: with fewer than 4 characters the subtraction below would wrap around.
    ASSERT_GE(tail.size(), 4U);
    EXPECT_EQ(tail.substr(tail.size() - 4), "!19\r");
    EXPECT_TRUE(sim.Running());
    EXPECT_EQ(line.Exchange("~0175"), "!19\r");
}

} // namespace
