// Each fault of the simulator, checked on the bytes a client receives.
#include <gtest/gtest.h>

#include "common/simprocess.h"
#include "line.h"

#include <cctype>
#include <chrono>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sim/faults.h"

namespace {

// Checks the faults in three layers: the text that SimFaultyAnswer makes of a command's answer,
// the timed writes that SimPlanReply makes of that text, and the bytes a running simulator puts on
// the line. The first two fill a CSimFaults by hand, indexed by SimFault, and need no process. The
// process tests switch faults with --fault or with control lines, and wait for the log to
// acknowledge a control line before relying on it. Most of them finish with a plain read, whose
// normal reply shows that the line works again.
constexpr int WAIT_MS = 3000;
// The reply to a read at the default temperature, 25, which is 19 in hexadecimal.
const std::string PROBE_REPLY = "!19\r";

struct CFaultCase {
    const char* control; // the control line that switches the fault on
    const char* logged;  // the log line that acknowledges it
    const char* command;
    // A std::string and not a pointer, because the nulff answer contains a zero byte that would
    // end a C string early.
    std::string bytes; // exactly what the line carries in answer, nothing more
    int minDelayMs;    // the answer may not come sooner
};

// The overlong length leaves out the carriage return: "overlong=25" gives "!19" and 22 filler
// characters, and without a number the length is 40. bit7 adds 0x80 to one character, counted from
// the end, so '9' (0x39) becomes 0xB9 and, with 3, '!' (0x21) becomes 0xA1. String literals are
// broken after \xFF and \xA1 because a following digit would be read as part of the escape.
const CFaultCase FAULT_CASES[] = {
    {"fault silence", "fault silence on", "~0175", "", 0},
    {"fault silence", "fault silence on", "#011001", "", 0},
    {"fault no-bang", "fault no-bang on", "~0175", "19\r", 0},
    {"fault no-bang", "fault no-bang on", "#010000", ">\r", 0},
    {"fault error", "fault error on", "~0175", "?01\r", 0},
    {"fault error", "fault error on", "#011001", "?01\r", 0},
    {"fault error", "fault error on", "~0275", "", 0},
    {"fault overlong", "fault overlong on", "~0175", "!190123456789ABCDEF0123456789ABCDEF01234\r",
     0},
    {"fault overlong=25", "fault overlong on", "~0175", "!190123456789ABCDEF012345\r", 0},
    {"fault overlong 2", "fault overlong on", "~0175", "!1\r", 0},
    {"fault split", "fault split on", "~0175", "!19\r", 0},
    {"fault split 200", "fault split on", "~0175", "!19\r", 150},
    {"fault partial", "fault partial on", "~0175", "!1", 0},
    {"fault partial", "fault partial on", "#010000", ">", 0},
    {"fault double", "fault double on", "~0175", "!19\r!19\r", 0},
    {"fault nulff", "fault nulff on", "~0175",
     std::string("!1\0\xFF"
                 "9\r",
                 6),
     0},
    {"fault bit7", "fault bit7 on", "~0175", "!1\xB9\r", 0},
    {"fault bit7 3", "fault bit7 on", "~0175",
     "\xA1"
     "19\r",
     0},
    {"fault bit7", "fault bit7 on", "#010000", "\xBE\r", 0},
    {"fault space", "fault space on", "~0175", "!1 9\r", 0},
    {"fault colon", "fault colon on", "~0175", "!19:\r", 0},
    {"fault colon", "fault colon on", "#011001", ">:\r", 0},
    {"fault late 400", "fault late on", "~0175", "!19\r", 350},
    {"fault late=300", "fault late on", "#011001", ">\r", 250},
    {"fault counter", "fault counter on", "~0175", "!1\r", 0},
    {"fault trickle", "fault trickle on", "~0275", "", 0},
};

// Names the case in failure messages.
void PrintTo(const CFaultCase& c, std::ostream* os) {
    *os << c.control << " / " << c.command;
}

class SimFaultShape : public testing::TestWithParam<CFaultCase> {};

// The fault's answer to one command, then (faults off) a read: the probe's reply must follow
// the fault's bytes directly, so nothing more and nothing less came.
TEST_P(SimFaultShape, EachFaultShapesTheAnswer) {
    const CFaultCase& c = GetParam();
    SimProcess sim;
    ASSERT_TRUE(sim.Start());
    CTestLine line(sim.LinkPath());
    sim.Send(c.control);
    // The control line and the terminal are separate channels, so without this wait the command
    // could arrive before the fault is on.
    ASSERT_TRUE(sim.WaitForLine(c.logged, WAIT_MS));
    // Taken before the write, so the measured time covers the whole delay. The limits in the table
    // sit 50 ms below the nominal delay, for example 350 for "late 400".
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(line.Write(std::string(c.command) + "\r"));
    std::string got = line.ReadCount(c.bytes.size(), WAIT_MS);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - sent)
                        .count();
    EXPECT_GE(ms, c.minDelayMs);
    // For a silent case nothing on the line shows that the command was received. The log does, and
    // it keeps "fault off" from overtaking the command.
    ASSERT_TRUE(sim.WaitForLine(QString("rx ") + c.command, WAIT_MS));
    sim.Send("fault off");
    ASSERT_TRUE(sim.WaitForLine("fault all off", WAIT_MS));
    ASSERT_TRUE(line.Write("~0175\r"));
    // Surplus bytes of the faulty answer would land here, ahead of the probe's reply, and make the
    // comparison below fail.
    got += line.ReadUntil(PROBE_REPLY, WAIT_MS);
    EXPECT_EQ(got, c.bytes + PROBE_REPLY);
}

INSTANTIATE_TEST_SUITE_P(Faults, SimFaultShape, testing::ValuesIn(FAULT_CASES),
                         [](const testing::TestParamInfo<CFaultCase>& testCase) {
                             std::string name;
                             // Skips the six characters of "fault ", then turns spaces, '=' and
                             // '-' into underscores. "fault overlong=25", at index 8, becomes
                             // "overlong_25_8"; the index is needed because control lines repeat.
                             for (const char* c = testCase.param.control + 6; *c != '\0'; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name + "_" + std::to_string(testCase.index);
                         });

// Which faults decide a reply when several are on, without a terminal.
struct CPlanCase {
    const char* name;
    // Each fault with the argument to store for it; the list's order has no effect, as both go
    // into slots chosen by the fault.
    std::vector<std::pair<SimFault, int>> faults;
    // Delays count from the start of the reply, not from the previous write: late 400 with split 5
    // gives 400 and 405. An empty list means that no reply is written.
    std::vector<CSimChunk> chunks; // for the reply "!19"
    bool trickle;
    bool hangup;
};

// Names the case in failure messages.
void PrintTo(const CPlanCase& c, std::ostream* os) {
    *os << c.name;
}

// Silence wins over hangup, hangup over trickle, and trickle over a written reply. The other
// faults combine in a fixed order: the colon is added before bit7 acts, so ':' (0x3A) becomes
// 0xBA, and padding comes before the split. Split and partial cut at half the length with the
// carriage return counted, rounded down: "!19\r" has 4 bytes and "!190\r" has 5, and both are cut
// after 2. A bit7 position beyond the start falls back to the first byte.
const CPlanCase PLAN_CASES[] = {
    {"NoFault", {}, {{0, "!19\r"}}, false, false},
    {"SilenceBeatsEverything",
     {{SimFault::Silence, 0}, {SimFault::Hangup, 0}, {SimFault::Trickle, 20}, {SimFault::Late, 9}},
     {},
     false,
     false},
    {"HangupBeatsTrickle", {{SimFault::Hangup, 0}, {SimFault::Trickle, 20}}, {}, false, true},
    {"TrickleBeatsTheReply", {{SimFault::Trickle, 20}, {SimFault::Double, 0}}, {}, true, false},
    {"OverlongPads", {{SimFault::Overlong, 6}}, {{0, "!19012\r"}}, false, false},
    {"OverlongShorterCuts", {{SimFault::Overlong, 2}}, {{0, "!1\r"}}, false, false},
    {"NulFfAfterTheSecondByte",
     {{SimFault::NulFf, 0}},
     {{0, std::string("!1\0\xFF"
                      "9\r",
                      6)}},
     false,
     false},
    {"Bit7OnTheLastByte", {{SimFault::Bit7, 1}}, {{0, "!1\xB9\r"}}, false, false},
    {"Bit7CountsFromTheEnd",
     {{SimFault::Bit7, 3}},
     {{0, "\xA1"
          "19\r"}},
     false,
     false},
    {"Bit7PastTheStartSetsTheFirstByte",
     {{SimFault::Bit7, 9}},
     {{0, "\xA1"
          "19\r"}},
     false,
     false},
    {"SpaceAfterTheSecondByte", {{SimFault::Space, 0}}, {{0, "!1 9\r"}}, false, false},
    {"ColonAppended", {{SimFault::Colon, 0}}, {{0, "!19:\r"}}, false, false},
    {"Bit7OnTheColon",
     {{SimFault::Colon, 0}, {SimFault::Bit7, 1}},
     {{0, "!19\xBA\r"}},
     false,
     false},
    {"PartialHalfWithoutCr", {{SimFault::Partial, 0}}, {{0, "!1"}}, false, false},
    {"DoubleOfPartial",
     {{SimFault::Partial, 0}, {SimFault::Double, 0}},
     {{0, "!1!1"}},
     false,
     false},
    {"SplitInTwo", {{SimFault::Split, 7}}, {{0, "!1"}, {7, "9\r"}}, false, false},
    {"LateDelaysBothParts",
     {{SimFault::Late, 400}, {SimFault::Split, 5}},
     {{400, "!1"}, {405, "9\r"}},
     false,
     false},
    {"OverlongThenSplit",
     {{SimFault::Overlong, 4}, {SimFault::Split, 1}},
     {{0, "!1"}, {1, "90\r"}},
     false,
     false},
};

class SimFaultPlan : public testing::TestWithParam<CPlanCase> {};

TEST_P(SimFaultPlan, WritesOfTheReply) {
    const CPlanCase& c = GetParam();
    CSimFaults faults;
    // Faults that the case does not list keep the defaults of CSimFaults, which the "NoFault" case
    // relies on.
    for (const auto& [fault, arg] : c.faults) {
        faults.on[static_cast<int>(fault)] = true;
        faults.arg[static_cast<int>(fault)] = arg;
    }
    // The fixed seed gives the plan the same random numbers in each run.
    std::mt19937 rng(1);
    const CSimReplyPlan plan = SimPlanReply(faults, "!19", rng);
    EXPECT_EQ(plan.trickle, c.trickle);
    EXPECT_EQ(plan.hangup, c.hangup);
    // Has to stop the test on a mismatch, because the loop indexes the plan by the expected count
    // and would read past the end of a shorter one.
    ASSERT_EQ(plan.chunks.size(), c.chunks.size());
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
        EXPECT_EQ(plan.chunks[i].delayMs, c.chunks[i].delayMs) << "write " << i;
        EXPECT_EQ(plan.chunks[i].bytes, c.chunks[i].bytes) << "write " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SimFaultPlan, testing::ValuesIn(PLAN_CASES),
                         [](const testing::TestParamInfo<CPlanCase>& testCase) {
                             // No index is added here, so names in PLAN_CASES must be unique and
                             // valid as test names.
                             return std::string(testCase.param.name);
                         });

// The reply text the faults make of a command's answer, before it is cut into writes.
struct CAnswerCase {
    const char* name;
    std::vector<SimFault> faults;
    const char* command;
    const char* reply; // nullptr: no answer
};

// Names the case in failure messages.
void PrintTo(const CAnswerCase& c, std::ostream* os) {
    *os << c.name;
}

// Error is decided first and hides the other two, but it answers only commands at the module's own
// address. No-bang works on what counter produced, so "!3" becomes "3". Both leave the ">" of an
// output command as it is.
const CAnswerCase ANSWER_CASES[] = {
    {"ErrorBeatsCounterAndNoBang",
     {SimFault::Error, SimFault::Counter, SimFault::NoBang},
     "~0175",
     "?01"},
    {"ErrorAnswersOutputCommands", {SimFault::Error}, "#011001", "?01"},
    {"ErrorLeavesOtherAddressesSilent", {SimFault::Error}, "~0275", nullptr},
    {"CounterCountsReads", {SimFault::Counter}, "~0175", "!3"},
    {"CounterLeavesOutputCommands", {SimFault::Counter}, "#010000", ">"},
    {"NoBangOfTheCount", {SimFault::Counter, SimFault::NoBang}, "~0175", "3"},
    {"NoBangLeavesOutputCommands", {SimFault::NoBang}, "#011001", ">"},
};

class SimFaultAnswer : public testing::TestWithParam<CAnswerCase> {};

TEST_P(SimFaultAnswer, ReplyText) {
    const CAnswerCase& c = GetParam();
    CSimFaults faults;
    for (SimFault fault : c.faults)
        faults.on[static_cast<int>(fault)] = true;
    // Set by hand, as no earlier commands are counted here. The value is reported as it stands,
    // and 3 cannot be mistaken for the temperature's "19".
    faults.counter = 3;
    const std::optional<std::string> reply =
        SimFaultyAnswer(faults, SimParseCommand(c.command, 1), 1, 25);
    // Ends the test before a missing reply could be dereferenced below.
    ASSERT_EQ(reply.has_value(), c.reply != nullptr) << reply.value_or("(none)");
    if (c.reply != nullptr) {
        EXPECT_EQ(*reply, c.reply);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SimFaultAnswer, testing::ValuesIn(ANSWER_CASES),
                         [](const testing::TestParamInfo<CAnswerCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

TEST(SimFaults, SilenceAndErrorLeaveTheOutputsAloneOthersSwitchThem) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--fault", "silence", "--fault", "error"}));
    CTestLine line(sim.LinkPath());
    ASSERT_TRUE(line.Write("#011001\r"));
    // With silence on there is no reply to wait for, so the log has to show that the command was
    // received before the fault is lifted.
    ASSERT_TRUE(sim.WaitForLine("rx #011001", WAIT_MS));
    sim.Send("fault silence off");
    ASSERT_TRUE(sim.WaitForLine("fault silence off", WAIT_MS));
    EXPECT_EQ(line.Exchange("#011001"), "?01\r");
    sim.Send("fault error off");
    sim.Send("fault garbage");
    ASSERT_TRUE(sim.WaitForLine("fault garbage on", WAIT_MS));
    // The reply is random and therefore ignored. What counts is that garbage spoils the answer
    // while the command still switches output 0.
    line.Exchange("#011001");
    ASSERT_TRUE(sim.WaitForLine("out 0 1", WAIT_MS));
    EXPECT_EQ(sim.CountLines("out "), 1);
}

// A power cut: the outputs go off at once, the module is silent for the time given while the
// terminal stays up, then answers again by itself with its outputs still off.
TEST(SimFaults, RestartSwitchesTheOutputsOffAndIsSilentForItsTime) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start());
    CTestLine line(sim.LinkPath());
    EXPECT_EQ(line.Exchange("#011001"), ">\r");
    EXPECT_EQ(line.Exchange("#011101"), ">\r");
    sim.Send("fault restart 400");
    ASSERT_TRUE(sim.WaitForLine("restart: outputs off, silent for 400 ms", WAIT_MS));
    EXPECT_EQ(sim.CountLines("out 0 0"), 1);
    EXPECT_EQ(sim.CountLines("out 1 0"), 1);
    ASSERT_TRUE(line.Write("#011001\r"));
    EXPECT_EQ(line.ReadFor(100), "") << "silent while it restarts";
    ASSERT_TRUE(sim.WaitForLine("fault restart off", WAIT_MS));
    EXPECT_EQ(sim.CountLines("out 0 1"), 1) << "a command while silent switched nothing";
    EXPECT_EQ(line.Exchange("~0175"), "!19\r");
}

TEST(SimFaults, GarbageIsNeverAReadReply) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--fault", "garbage", "--seed", "7"}));
    CTestLine line(sim.LinkPath());
    for (int i = 0; i < 50; ++i) {
        const std::string reply = line.Exchange("~0175");
        // One to sixteen bytes of junk and a carriage return. The lower limit also makes reply[0]
        // below valid.
        ASSERT_GE(reply.size(), 2U);
        ASSERT_LE(reply.size(), 17U);
        EXPECT_NE(reply[0], '!');
        // The first carriage return must be the last byte; an earlier one would split the junk
        // into two replies.
        EXPECT_EQ(reply.find('\r'), reply.size() - 1);
    }
}

TEST(SimFaults, CounterCountsEveryCommandSinceItWentOn) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start());
    CTestLine line(sim.LinkPath());
    EXPECT_EQ(line.Exchange("~0175"), "!19\r");
    sim.Send("fault counter");
    ASSERT_TRUE(sim.WaitForLine("fault counter on", WAIT_MS));
    EXPECT_EQ(line.Exchange("~0175"), "!1\r");
    EXPECT_EQ(line.Exchange("~0176"), "!2\r");
    EXPECT_EQ(line.Exchange("#010000"), ">\r");
    // Counted as the fourth command although another module is addressed and nothing is answered,
    // just as "#010000" was the third. That is why the loop starts at 5; it ends at 17 to pass
    // from "F" to "10".
    ASSERT_TRUE(line.Write("~0275\r"));
    for (int i = 5; i <= 17; ++i)
        EXPECT_EQ(line.Exchange("~0175"),
                  "!" + QString::number(i, 16).toUpper().toStdString() + "\r");
}

TEST(SimFaults, TrickleSendsDigitsWithoutCrUntilTheNextCommand) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--fault", "trickle=10"}));
    CTestLine line(sim.LinkPath());
    ASSERT_TRUE(line.Write("~0175\r"));
    // Trickled digits have no carriage return, so the test reads by count and not up to an end
    // mark.
    const std::string trickled = line.ReadCount(5, WAIT_MS);
    ASSERT_EQ(trickled.size(), 5U);
    EXPECT_EQ(trickled.find_first_not_of("0123456789"), std::string::npos);
    sim.Send("fault trickle off");
    ASSERT_TRUE(sim.WaitForLine("fault trickle off", WAIT_MS));
    const std::string rest = line.Exchange("~0175");
    // Digits sent before the command may still precede the reply, so only the last four characters
    // are compared. A shorter answer is compared whole, which keeps the start position from
    // wrapping around.
    EXPECT_EQ(rest.substr(rest.size() >= 4 ? rest.size() - 4 : 0), PROBE_REPLY);
    // A quiet line shows that the command ended the trickle.
    EXPECT_EQ(line.ReadFor(200), "");
}

TEST(SimFaults, UnsolicitedRepliesComeWhileNoCommandIsPending) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--fault", "unsolicited=50"}));
    CTestLine line(sim.LinkPath());
    EXPECT_EQ(line.ReadUntil("\r", WAIT_MS), "!7F\r");
    // The second one shows that the reply repeats. This test writes no command at all, so neither
    // can be an answer.
    EXPECT_EQ(line.ReadUntil("\r", WAIT_MS), "!7F\r");
    EXPECT_TRUE(sim.WaitForLine("tx !7F", WAIT_MS));
}

TEST(SimFaults, FloodIsJunkWithCarriageReturnsAndRepliesGetThrough) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--fault", "flood=5000"}));
    CTestLine line(sim.LinkPath());
    const std::string junk = line.ReadCount(2000, 5000);
    ASSERT_GE(junk.size(), 2000U);
    // Junk without '!' is what allows the search below to recognise the real reply in the middle
    // of the flood.
    EXPECT_EQ(junk.find('!'), std::string::npos);
    EXPECT_NE(junk.find('\r'), std::string::npos);
    ASSERT_TRUE(line.Write("~0175\r"));
    const std::string more = line.ReadUntil("!19\r", 5000);
    EXPECT_NE(more.find("!19\r"), std::string::npos);
    sim.Send("fault flood off");
    ASSERT_TRUE(sim.WaitForLine("fault flood off", WAIT_MS));
    // Takes junk still in transit off the line, so that the last exchange can be compared exactly.
    line.ReadFor(100);
    EXPECT_EQ(line.Exchange("~0175"), PROBE_REPLY);
}

// 101 characters at 1200 baud take 842 ms on a real line.
TEST(SimFaults, LineTimingSpacesTheCharacters) {
    SimProcess sim;
    // The 100 characters and the carriage return make 101; at 10 bits each that is 1010 bits, or
    // 842 ms at 1200 baud.
    ASSERT_TRUE(sim.Start({"--baud", "1200", "--line-timing", "--fault", "overlong=100"}));
    CTestLine line(sim.LinkPath());
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_EQ(line.Exchange("~0175").size(), 101U);
    // Tests a lower limit only, with some margin, so a slow machine cannot make it fail.
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(700));
}

TEST(SimFaults, SendWritesEscapedBytesAndPreloadWaitsForTheClient) {
    SimProcess sim;
    // The program receives the escapes as text and decodes them to five bytes. They are sent
    // before the client opens the line and must still be there when it does.
    ASSERT_TRUE(sim.Start({"--preload", "old\\x0D\\x00"}));
    CTestLine line(sim.LinkPath());
    EXPECT_EQ(line.ReadCount(5, WAIT_MS), std::string("old\r\0", 5));
    sim.Send("send !2A\\x00\\xFF\\\\");
    // "send" adds the carriage return itself. The explicit length of 7 keeps the zero byte in the
    // expected string.
    EXPECT_EQ(line.ReadUntil("\r", WAIT_MS), std::string("!2A\0\xFF\\\r", 7));
    EXPECT_TRUE(sim.WaitForLine("tx !2A\\x00\\xFF\\x5C", WAIT_MS));
}

TEST(SimFaults, BadFaultControlLinesAreReportedAndChangeNothing) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start());
    // Covers unknown names, a missing argument, an argument where none is allowed, zero where a
    // positive number is needed, and text that is no number. "tempo 5" must not pass as "temp".
    for (const char* bad :
         {"fault nosuch", "fault late", "fault silence 5", "fault overlong 0", "fault split x",
          "fault bit7 0", "fault colon 1", "fault nosuch off", "tempo 5", "temp x"}) {
        sim.Send(bad);
        EXPECT_TRUE(sim.WaitForLine("error ", WAIT_MS)) << bad;
    }
    // A "fault " line would acknowledge a switched fault, so there may be none. The read that
    // follows shows the temperature unchanged as well.
    EXPECT_EQ(sim.CountLines("fault "), 0);
    CTestLine line(sim.LinkPath());
    EXPECT_EQ(line.Exchange("~0175"), PROBE_REPLY);
}

} // namespace
