// Reply framing as a table: bytes arriving in chunks, what lands in the reply area.
#include "common/guardedreply.h"
#include "uart/framing.h"
#include "uart/uart.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Drives UartFrameReply from a table of chunked replies and checks the final state, the text, the
// running length and the bytes consumed. One reply area and one length variable serve all chunks
// of a case, so a reply may be cut at any byte and resumed. Two plain tests follow, one for a
// starting length out of range and one for the search for a carriage return.
struct FrameCase {
    const char* name;
    std::vector<std::string> chunks; // as they arrive; framing stops at the first final state
    UartFrameState state;
    std::string text;         // reply text afterwards
    // Tells where framing stopped: a refused NUL is counted, so "!1\0" gives 3, but the character
    // that overflows or starts a second reply is not, so "!1>" gives 2.
    std::size_t lastConsumed; // consumed from the last chunk framed
};

// These two stay above FRAME_CASES: globals in one source file are initialized in order of
// definition, and the table copies their contents.
const std::string TWENTY(20, 'x');
const std::string NINETEEN(19, 'x');

const std::vector<FrameCase> FRAME_CASES = {
    {"Healthy", {"!19\r"}, UartFrameState::Complete, "!19", 4},
    {"EmptyReply", {"\r"}, UartFrameState::Complete, "", 1},
    {"NineteenCharsFit", {NINETEEN + "\r"}, UartFrameState::Complete, NINETEEN, 20},
    {"TwentyCharsTooLong", {TWENTY + "\r"}, UartFrameState::TooLong, NINETEEN, 19},
    {"FortyCharsTooLong", {TWENTY + TWENTY + "\r"}, UartFrameState::TooLong, NINETEEN, 19},
    {"NoCarriageReturn", {"!19"}, UartFrameState::Incomplete, "!19", 3},
    {"SplitReply", {"!1", "9\r"}, UartFrameState::Complete, "!19", 2},
    {"SplitByteByByte", {"!", "1", "9", "\r"}, UartFrameState::Complete, "!19", 1},
    {"SplitTooLong", {NINETEEN, "y\r"}, UartFrameState::TooLong, NINETEEN, 0},
    // A module answers once; what came behind the CR in the same read is a second answer.
    {"BytesAfterCrAreASecondReply", {"!19\r!7F\r"}, UartFrameState::Followed, "!19", 4},
    {"OneByteAfterCr", {"!1", "9\r\n"}, UartFrameState::Followed, "!19", 2},
    {"NulRefused",
     {std::string("!1\0"
                  "9\r",
                  5)},
     UartFrameState::BadByte,
     "!1",
     3},
    {"HighBytesKept", {"!1\xFF\r"}, UartFrameState::Complete, "!1\xFF", 4},
    {"LineFeedKept", {"\n!19\r"}, UartFrameState::Complete, "\n!19", 5},
    // A reply cut short, then a whole one: "!1!19" would read as 1.
    {"ReplyRunsIntoNextReply", {"!1", "!19\r"}, UartFrameState::Joined, "!1", 0},
    {"ReadRunsIntoAck", {"!1>\r"}, UartFrameState::Joined, "!1", 2},
    {"AckRunsIntoRefusal", {">?01\r"}, UartFrameState::Joined, ">", 1},
};

class FrameTest : public testing::TestWithParam<FrameCase> {};

TEST_P(FrameTest, FramesIntoTwentyBytes) {
    const FrameCase& c = GetParam();
    CGuardedReply reply;
    // Passed back in with each chunk: after "!1" it is 2, so "9\r" continues at index 2 and ends
    // with length 3.
    int length = 0;
    UartFrameResult result = {UartFrameState::Incomplete, 0};
    for (const std::string& chunk : c.chunks) {
        result = UartFrameReply(chunk.data(), chunk.size(), reply.area, length);
        if (result.state != UartFrameState::Incomplete)
            break;
    }
    EXPECT_EQ(result.state, c.state);
    EXPECT_EQ(result.consumed, c.lastConsumed);
    EXPECT_EQ(std::string(reply.area), c.text);
    // The length leaves out the terminating NUL, so it peaks at 19 in a 20-byte area.
    EXPECT_EQ(length, static_cast<int>(c.text.size()));
    EXPECT_TRUE(reply.GuardsIntact());
}

// The case name becomes part of the test's name, so it must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Replies, FrameTest, testing::ValuesIn(FRAME_CASES),
                         [](const testing::TestParamInfo<FrameCase>& param) {
                             return std::string(param.param.name);
                         });

struct EchoCase {
    const char* name;
    std::string command;             // as sent, before its CR
    std::vector<std::string> chunks; // as they arrive; framing stops at the first final state
    UartFrameState state;
    std::string text;
    std::size_t lastConsumed;
    UartEchoState echo; // afterwards
};

const std::vector<EchoCase> ECHO_CASES = {
    {"NoEcho", "~0175", {"!19\r"}, UartFrameState::Complete, "!19", 4, UartEchoState::None},
    {"EchoAndReplyInOneRead",
     "~0175",
     {"~0175\r!19\r"},
     UartFrameState::Complete,
     "!19",
     10,
     UartEchoState::Taken},
    {"EchoSplitAcrossReads",
     "#010000",
     {"#01", "0000\r>", "\r"},
     UartFrameState::Complete,
     ">",
     1,
     UartEchoState::Taken},
    {"EchoThenSilence",
     "~0175",
     {"~0175\r"},
     UartFrameState::Incomplete,
     "",
     6,
     UartEchoState::Taken},
    {"EchoThenTwoReplies",
     "~0175",
     {"~0175\r!19\r!20\r"},
     UartFrameState::Followed,
     "!19",
     10,
     UartEchoState::Taken},
    // Only the first line can be ours: a second copy is no echo of this command.
    {"EchoTwice",
     "~0175",
     {"~0175\r~0175\r!19\r"},
     UartFrameState::Followed,
     "~0175",
     12,
     UartEchoState::Taken},
    // A partial or garbled echo is not taken off: the exchange fails as without the check.
    {"PartialEchoThenReply",
     "~0175",
     {"~01", "!19\r"},
     UartFrameState::Complete,
     "~01!19",
     4,
     UartEchoState::None},
    {"WrongEcho",
     "~0175",
     {"~0176\r!19\r"},
     UartFrameState::Followed,
     "~0176",
     6,
     UartEchoState::None},
    {"EchoWithNulInside",
     "~0175",
     {std::string("~01\0"
                  "75\r",
                  7)},
     UartFrameState::BadByte,
     "~01",
     4,
     UartEchoState::None},
    // Commands whose echo could not be told from a reply are never looked at.
    {"EmptyCommandEmptyReply", "", {"\r"}, UartFrameState::Complete, "", 1, UartEchoState::None},
    {"CommandLikeAReply",
     "!19",
     {"!19\r"},
     UartFrameState::Complete,
     "!19",
     4,
     UartEchoState::None},
    {"CommandTooLongForTheArea",
     TWENTY,
     {TWENTY + "\r"},
     UartFrameState::TooLong,
     NINETEEN,
     19,
     UartEchoState::None},
};

// Names the case in failure messages.
void PrintTo(const EchoCase& c, std::ostream* os) {
    *os << c.name;
}

class FrameEchoTest : public testing::TestWithParam<EchoCase> {};

TEST_P(FrameEchoTest, TakesOffOnlyTheExactCommand) {
    const EchoCase& c = GetParam();
    CGuardedReply reply;
    int length = 0;
    UartEchoState echo = UartEchoStart(c.command);
    UartFrameResult result = {UartFrameState::Incomplete, 0};
    for (const std::string& chunk : c.chunks) {
        result =
            UartFrameAfterEcho(c.command, echo, chunk.data(), chunk.size(), reply.area, length);
        if (result.state != UartFrameState::Incomplete)
            break;
    }
    EXPECT_EQ(result.state, c.state);
    EXPECT_EQ(result.consumed, c.lastConsumed);
    EXPECT_EQ(std::string(reply.area), c.text);
    EXPECT_EQ(length, static_cast<int>(c.text.size()));
    EXPECT_EQ(echo, c.echo);
    EXPECT_TRUE(reply.GuardsIntact());
    // Behind the text only NULs and the area's old fill: nothing of a taken-off echo.
    for (std::size_t i = c.text.size(); i < sizeof reply.area; ++i)
        EXPECT_TRUE(reply.area[i] == '\0' || reply.area[i] == 'Z') << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Echoes, FrameEchoTest, testing::ValuesIn(ECHO_CASES),
                         [](const testing::TestParamInfo<EchoCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(Frame, BadLengthWritesNothing) {
    // A length equal to the area's size is already out of range, as no byte is left for the NUL.
    for (int length : {-1, UART_REPLY_SIZE, UART_REPLY_SIZE + 100}) {
        CGuardedReply reply;
        int n = length;
        const UartFrameResult result = UartFrameReply("abc\r", 4, reply.area, n);
        EXPECT_EQ(result.state, UartFrameState::TooLong);
        EXPECT_EQ(result.consumed, 0U);
        EXPECT_STREQ(reply.area, "");
        EXPECT_TRUE(reply.GuardsIntact());
    }
}

TEST(Frame, CarriageReturnSearch) {
    EXPECT_TRUE(UartHasCarriageReturn("ab\rc", 4));
    EXPECT_FALSE(UartHasCarriageReturn("abc", 3));
    // An empty range may come with a null pointer.
    EXPECT_FALSE(UartHasCarriageReturn(nullptr, 0));
}

} // namespace
