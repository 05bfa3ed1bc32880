// Several modules on one simulated line: the address list, each module's own answers,
// temperature, outputs and faults, and the line's echo and half-duplex collisions.
#include <gtest/gtest.h>

#include "common/simprocess.h"
#include "line.h"

#include "sim/options.h"

#include <cctype>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int WAIT_MS = 3000;
const std::string REPLY = "!19\r";

struct CAddressCase {
    const char* text;
    std::vector<int> addresses; // empty: refused
    const char* error;          // the whole message when refused
};

// Names the case in failure messages.
void PrintTo(const CAddressCase& c, std::ostream* os) {
    *os << "--address '" << c.text << "'";
}

const CAddressCase ADDRESS_CASES[] = {
    {"1", {1}, ""},
    {"255", {255}, ""},
    {"007", {7}, ""},
    {"1-3", {1, 2, 3}, ""},
    {"7-7", {7}, ""},
    {"1,3,5-8", {1, 3, 5, 6, 7, 8}, ""},
    {"9,2,4-5", {2, 4, 5, 9}, ""},
    {"254-255,1", {1, 254, 255}, ""},
    {"0",
     {},
     "--address must be addresses from 1 to 255 as N, N-M or a list such as 1,3,5-8, not '0'"},
    {"256",
     {},
     "--address must be addresses from 1 to 255 as N, N-M or a list such as 1,3,5-8, not '256'"},
    {"1-256",
     {},
     "--address must be addresses from 1 to 255 as N, N-M or a list such as 1,3,5-8, not "
     "'1-256'"},
    {"0-3",
     {},
     "--address must be addresses from 1 to 255 as N, N-M or a list such as 1,3,5-8, not '0-3'"},
    {"8-5",
     {},
     "--address must be addresses from 1 to 255 as N, N-M or a list such as 1,3,5-8, not '8-5'"},
    {"",
     {},
     "--address must be addresses from 1 to 255 as N, N-M or a list such as 1,3,5-8, not ''"},
    {"1,,3",
     {},
     "--address must be addresses from 1 to 255 as N, N-M or a list such as 1,3,5-8, not '' in "
     "'1,,3'"},
    {"1,",
     {},
     "--address must be addresses from 1 to 255 as N, N-M or a list such as 1,3,5-8, not '' in "
     "'1,'"},
    {"-3",
     {},
     "--address must be addresses from 1 to 255 as N, N-M or a list such as 1,3,5-8, not '-3'"},
    {"3-",
     {},
     "--address must be addresses from 1 to 255 as N, N-M or a list such as 1,3,5-8, not '3-'"},
    {"1-2-3",
     {},
     "--address must be addresses from 1 to 255 as N, N-M or a list such as 1,3,5-8, not "
     "'1-2-3'"},
    {"5--8",
     {},
     "--address must be addresses from 1 to 255 as N, N-M or a list such as 1,3,5-8, not "
     "'5--8'"},
    {"+1",
     {},
     "--address must be addresses from 1 to 255 as N, N-M or a list such as 1,3,5-8, not '+1'"},
    {"1 ,2",
     {},
     "--address must be addresses from 1 to 255 as N, N-M or a list such as 1,3,5-8, not '1 ' "
     "in '1 ,2'"},
    {"x",
     {},
     "--address must be addresses from 1 to 255 as N, N-M or a list such as 1,3,5-8, not 'x'"},
    {"99999999999",
     {},
     "--address must be addresses from 1 to 255 as N, N-M or a list such as 1,3,5-8, not "
     "'99999999999'"},
    {"1,1", {}, "--address names 1 twice in '1,1'"},
    {"1-5,3", {}, "--address names 3 twice in '1-5,3'"},
    {"2,1-3", {}, "--address names 2 twice in '2,1-3'"},
    {"4-6,6-8", {}, "--address names 6 twice in '4-6,6-8'"},
};

class SimAddressList : public testing::TestWithParam<CAddressCase> {};

TEST_P(SimAddressList, ParsesOrRefusesWithItsMessage) {
    const CAddressCase& c = GetParam();
    std::vector<int> addresses = {42};
    std::string error;
    const bool good = SimParseAddresses(c.text, &addresses, &error);
    EXPECT_EQ(good, !c.addresses.empty()) << error;
    if (good) {
        EXPECT_EQ(addresses, c.addresses);
    } else {
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(addresses, std::vector<int>{42}) << "a refused list leaves the old one";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SimAddressList, testing::ValuesIn(ADDRESS_CASES),
                         [](const testing::TestParamInfo<CAddressCase>& testCase) {
                             std::string name = "List";
                             for (const char* c = testCase.param.text; *c != '\0'; ++c)
                                 name += *c == '-'   ? std::string("to")
                                         : *c == ',' ? std::string("_")
                                         : std::isdigit(static_cast<unsigned char>(*c))
                                             ? std::string(1, *c)
                                             : std::string("X");
                             return name + "_" + std::to_string(testCase.index);
                         });

TEST(SimAddressList, TheWholeRangeIs255Modules) {
    std::vector<int> addresses;
    std::string error;
    ASSERT_TRUE(SimParseAddresses("1-255", &addresses, &error)) << error;
    ASSERT_EQ(addresses.size(), 255U);
    EXPECT_EQ(addresses.front(), 1);
    EXPECT_EQ(addresses.back(), 255);
}

// A read of channel 0 at `address`, as the client writes it.
std::string Read(int address) {
    char text[16];
    std::snprintf(text, sizeof text, "~%02d75", address);
    return text;
}

// Writes `command` and then a read of `probe`, which must be answered: what comes before the
// probe's reply is the answer to `command`, nothing when no module took it.
std::string AnswerBefore(CTestLine& line, const std::string& command, int probe) {
    if (!line.Write(command + "\r" + Read(probe) + "\r"))
        return "(write failed)";
    const std::string bytes = line.ReadUntil(REPLY, WAIT_MS);
    if (bytes.size() < REPLY.size() || bytes.substr(bytes.size() - REPLY.size()) != REPLY)
        return "(no probe reply: " + bytes + ")";
    return bytes.substr(0, bytes.size() - REPLY.size());
}

// The log lines that start with one of `prefixes`, in their order.
QStringList LinesStarting(SimProcess& sim, const QStringList& prefixes) {
    QStringList picked;
    for (const QString& l : sim.Lines()) {
        for (const QString& prefix : prefixes) {
            if (l.startsWith(prefix)) {
                picked.append(l);
                break;
            }
        }
    }
    return picked;
}

// Each module answers its own reads with its own temperature, switches only its own outputs
// (the log names it), and an address nobody has gets no answer.
TEST(SimModules, EachAnswersOnlyItsOwnCommandsWithItsOwnState) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--address", "1,3,5-6", "--temp", "30"}));
    ASSERT_TRUE(sim.Control("@5 temp 45", "@5 temp 45"));
    ASSERT_TRUE(sim.Control("@6 temp -2", "@6 temp -2"));
    CTestLine line(sim.LinkPath());
    ASSERT_TRUE(line.IsOpen());

    struct CRead {
        int address;
        const char* reply; // "" for no module there
    };
    const CRead reads[] = {{1, "!1E\r"}, {2, ""},      {3, "!1E\r"}, {4, ""},
                           {5, "!2D\r"}, {6, "!-2\r"}, {7, ""},      {100, ""}};
    ASSERT_TRUE(sim.Control("@1 temp 25", "@1 temp 25")); // the probe's module
    for (const CRead& r : reads) {
        if (r.address != 1) {
            EXPECT_EQ(AnswerBefore(line, Read(r.address), 1), r.reply) << "address " << r.address;
        }
    }

    struct CSet {
        const char* command;
        const char* reply;
    };
    for (const CSet& set : {CSet{"#051001", ">\r"}, CSet{"#031101", ">\r"}, CSet{"#050000", ">\r"},
                            CSet{"#061201", ">\r"}, CSet{"#021001", ""}})
        EXPECT_EQ(AnswerBefore(line, set.command, 1), set.reply) << set.command;
    ASSERT_TRUE(sim.WaitForLine("@6 out 2 1", WAIT_MS));
    const QStringList expected = {"@5 out 0 1", "@3 out 1 1", "@5 out 0 0", "@6 out 2 1"};
    EXPECT_EQ(LinesStarting(sim, {"out ", "@"}).filter(" out ").join('\n').toStdString(),
              expected.join('\n').toStdString());
    EXPECT_EQ(sim.CountLines("out "), 0) << "with several modules every out line names one";
}

// A line without an address is for every module: each logs it under its own address.
TEST(SimModules, ALineWithoutAnAddressIsForEveryModule) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--address", "2-4"}));
    sim.Send("temp 40");
    ASSERT_TRUE(sim.WaitForLine("@4 temp 40", WAIT_MS));
    EXPECT_EQ(LinesStarting(sim, {"@"}).join('\n').toStdString(),
              "@2 temp 40\n@3 temp 40\n@4 temp 40");
    CTestLine line(sim.LinkPath());
    for (int address : {2, 3, 4})
        EXPECT_EQ(line.Exchange(Read(address)), "!28\r") << address;
}

// A fault named for one module: that module alone suffers, its neighbours answer on; a
// restart switches off only its own outputs and ends by itself.
TEST(SimModules, AFaultForOneAddressLeavesItsNeighboursAlone) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--address", "1-3"}));
    CTestLine line(sim.LinkPath());
    ASSERT_TRUE(sim.Control("@2 fault silence", "@2 fault silence on"));
    ASSERT_TRUE(sim.Control("@3 fault no-bang", "@3 fault no-bang on"));
    EXPECT_EQ(AnswerBefore(line, Read(2), 1), "");
    EXPECT_EQ(AnswerBefore(line, Read(3), 1), "19\r");
    EXPECT_EQ(AnswerBefore(line, "#021001", 1), "");
    EXPECT_EQ(sim.CountLines("@2 out "), 0) << "a silent module switches nothing";
    ASSERT_TRUE(sim.Control("@3 fault off", "@3 fault all off"));
    EXPECT_EQ(sim.CountLines("@2 fault silence off"), 0);
    EXPECT_EQ(AnswerBefore(line, Read(3), 1), REPLY);
    EXPECT_EQ(AnswerBefore(line, Read(2), 1), "");
    ASSERT_TRUE(sim.Control("fault off", "fault all off"));
    EXPECT_EQ(AnswerBefore(line, Read(2), 1), REPLY);

    EXPECT_EQ(line.Exchange("#011001"), ">\r");
    EXPECT_EQ(line.Exchange("#021001"), ">\r");
    ASSERT_TRUE(sim.Control("@2 fault restart 300", "@2 restart: outputs off, silent for 300 ms"));
    EXPECT_EQ(sim.CountLines("@2 out 0 0"), 1);
    EXPECT_EQ(sim.CountLines("@1 out 0 0"), 0) << "the neighbour keeps its outputs";
    EXPECT_EQ(AnswerBefore(line, Read(2), 1), "") << "silent while it restarts";
    ASSERT_TRUE(sim.WaitForLine("@2 fault restart off", WAIT_MS));
    EXPECT_EQ(sim.CountLines("@1 fault "), 0);
    EXPECT_EQ(AnswerBefore(line, Read(2), 3), REPLY);
}

// The power cut is one module's: a neighbour's late reply already on its way still comes.
TEST(SimModules, ARestartKeepsANeighboursReplyOnItsWay) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--address", "1,2", "--fault", "late=300"}));
    CTestLine line(sim.LinkPath());
    ASSERT_TRUE(line.Write(Read(1) + "\r"));
    ASSERT_TRUE(sim.WaitForLine("rx ~0175", WAIT_MS));
    ASSERT_TRUE(sim.Control("@2 fault restart 100", "@2 restart: "));
    EXPECT_EQ(line.ReadUntil("\r", WAIT_MS), REPLY);
}

TEST(SimModules, BadAddressedControlLinesAreReportedAndChangeNothing) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--address", "1,2"}));
    for (const char* bad :
         {"@3 temp 5", "@0 temp 5", "@x temp 5", "@ temp 5", "@1", "@1 hangup", "@2 send !1",
          "@1 quit", "@1 fault echo", "@2 fault flood off", "@1 fault nosuch", "@1 temp x"}) {
        sim.Send(bad);
        EXPECT_TRUE(sim.WaitForLine("error ", WAIT_MS)) << bad;
    }
    EXPECT_EQ(LinesStarting(sim, {"@", "fault ", "temp ", "hangup"}).join('\n').toStdString(), "");
    EXPECT_TRUE(sim.Running());
    CTestLine line(sim.LinkPath());
    EXPECT_EQ(line.Exchange(Read(1)), REPLY);
    EXPECT_EQ(line.Exchange(Read(2)), REPLY);
}

// With one module the log stays as it always was, also for a line that names its address.
TEST(SimModules, OneModuleLogsWithoutItsAddress) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--address", "7"}));
    ASSERT_TRUE(sim.Control("@7 temp 30", "temp 30"));
    ASSERT_TRUE(sim.Control("@7 fault colon", "fault colon on"));
    CTestLine line(sim.LinkPath());
    EXPECT_EQ(line.Exchange("#071001"), ">:\r");
    ASSERT_TRUE(sim.WaitForLine("out 0 1", WAIT_MS));
    EXPECT_EQ(sim.CountLines("@"), 0);
}

// A 2-wire adapter without echo suppression: the client hears its own command, CR and all,
// once however many modules there are, and then the reply.
TEST(SimLineFaults, EchoSendsEveryCommandBackBeforeTheReply) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--address", "1,2", "--fault", "echo"}));
    CTestLine line(sim.LinkPath());
    ASSERT_TRUE(line.Write("~0275\r"));
    EXPECT_EQ(line.ReadUntil(REPLY, WAIT_MS), "~0275\r" + REPLY);
    ASSERT_TRUE(line.Write("~0975\r#011001\r"));
    EXPECT_EQ(line.ReadUntil(">\r", WAIT_MS), "~0975\r#011001\r>\r") << "no module at 9";
    ASSERT_TRUE(sim.Control("fault echo off", "fault echo off"));
    EXPECT_EQ(line.Exchange("~0175"), REPLY);
}

TEST(SimLineFaults, EchoComesFirstUnderLineTiming) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--baud", "9600", "--line-timing", "--fault", "echo"}));
    CTestLine line(sim.LinkPath());
    ASSERT_TRUE(line.Write("~0175\r"));
    EXPECT_EQ(line.ReadUntil(REPLY, WAIT_MS), "~0175\r" + REPLY);
    EXPECT_EQ(sim.CountLines("collision"), 0) << "the client's own echo is no collision";
}

// Half duplex: the client reads module 2 while module 1's long reply is still on the wire.
// Module 1's reply is cut off without its CR, module 2 never makes out the command, and the
// line works again once both keep their turns.
TEST(SimLineFaults, TalkingOverAReplyIsACollision) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--address", "1,2", "--baud", "1200", "--line-timing"}));
    CTestLine line(sim.LinkPath());
    EXPECT_EQ(line.Exchange(Read(2)), REPLY);
    ASSERT_TRUE(sim.WaitForLine("rx ~0275", WAIT_MS));
    ASSERT_TRUE(sim.WaitForLine("tx !19", WAIT_MS));
    EXPECT_EQ(sim.CountLines("collision"), 0) << "an exchange in turn collides with nothing";
    ASSERT_TRUE(sim.Control("@1 fault overlong 100", "@1 fault overlong on"));

    // 100 characters at 1200 baud are on the wire for 833 ms.
    ASSERT_TRUE(line.Write(Read(1) + "\r"));
    std::string got = line.ReadCount(5, WAIT_MS);
    ASSERT_GE(got.size(), 5U);
    ASSERT_TRUE(line.Write(Read(2) + "\r"));
    QString collision;
    ASSERT_TRUE(sim.WaitForLine("collision: ", WAIT_MS, &collision));
    EXPECT_TRUE(collision.endsWith("), the command garbled")) << collision.toStdString();
    ASSERT_TRUE(sim.WaitForLine("rx ~0275", WAIT_MS));

    ASSERT_TRUE(line.Write(Read(2) + "\r"));
    got += line.ReadUntil(REPLY, WAIT_MS);
    ASSERT_GE(got.size(), REPLY.size());
    const std::string cut = got.substr(0, got.size() - REPLY.size());
    EXPECT_EQ(got.substr(cut.size()), REPLY);
    EXPECT_LT(cut.size(), 100U);
    std::string overlong = "!19";
    for (int i = 0; overlong.size() < 100; ++i)
        overlong += "0123456789ABCDEF"[i % 16];
    EXPECT_EQ(cut, overlong.substr(0, cut.size()))
        << "no CR: the cut reply never passes for a whole one";
    ASSERT_TRUE(sim.WaitForLine("tx !19", WAIT_MS));
    const QStringList after = LinesStarting(sim, {"collision", "rx ", "tx "});
    ASSERT_GE(after.size(), 4);
    EXPECT_EQ(after.mid(after.size() - 4).join('\n').toStdString(),
              collision.toStdString() + "\nrx ~0275\nrx ~0275\ntx !19")
        << "the garbled read got no answer";
}

} // namespace
