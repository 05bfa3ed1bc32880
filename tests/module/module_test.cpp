// The module link against the recording fake of the serial library's three entries.
#include "common/fakeuart.h"
#include "module/module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The module keeps its connection in globals, g_modulePort and g_moduleAddress, which outlive a
// test. Each test therefore starts and ends with the port closed, and with a log that holds
// nothing from the setup.
class ModuleTest : public testing::Test {
protected:
    void SetUp() override {
        fake.logArguments = true;
        fake.Install();
        // The fake is installed first, so that a connection left open elsewhere is closed through
        // it; the clear then drops the entry this may have logged.
        ModuleClose();
        calls.clear();
    }
    void TearDown() override {
        // Closing may still call the library, so the fake must stay installed until it is done.
        ModuleClose();
        CFakeUart::Remove();
    }
    // The log is emptied after the open, so the tests compare just the calls that follow it.
    void OpenAt(int address) {
        ASSERT_EQ(ModuleOpen(1, 9600, address), 0);
        calls.clear();
    }
    // Answers every command with `reply`.
    void ReplyAll(const std::string& reply) {
        fake.ackReply = reply;
        fake.readReply = reply;
    }
    // Must stand before `fake`, which is built on a reference to it: members are created in this
    // order and destroyed in reverse, so the log outlives the fake.
    CallLog calls;
    CFakeUart fake{calls};
};

TEST_F(ModuleTest, CommandTextsByAddress) {
    struct Case {
        int address;
        const char* clear;
        const char* setOut1On;
        const char* setOut0Off;
        const char* read0;
    };
    // The address is decimal, padded to two digits and growing to three from 100 on. Setting an
    // output adds "1", the output number and "01" or "00": address 100, output 1, on gives "#"
    // "100" "11" "01". Clearing adds "0000", and reading channel 0 adds "75".
    const Case cases[] = {
        {1, "#010000", "#011101", "#011000", "~0175"},
        {7, "#070000", "#071101", "#071000", "~0775"},
        {100, "#1000000", "#1001101", "#1001000", "~10075"},
        {255, "#2550000", "#2551101", "#2551000", "~25575"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        OpenAt(c.address);
        ReplyAll(">");
        std::int32_t value = -1;
        EXPECT_EQ(ModuleClearOutputs(), 0);
        EXPECT_EQ(ModuleSetOutput(1, 1), 0);
        EXPECT_EQ(ModuleSetOutput(0, 0), 0);
        // A read needs a reply of another form than ">". The digits are hexadecimal: "!19" is 1 *
        // 16 + 9 = 25.
        ReplyAll("!19");
        EXPECT_EQ(ModuleReadValue(0, value), 0);
        EXPECT_EQ(value, 25);
        const std::vector<std::string> expected = {
            std::string("uart exchange 1 ") + c.clear + " 300 0 link",
            std::string("uart exchange 1 ") + c.setOut1On + " 300 0 link",
            std::string("uart exchange 1 ") + c.setOut0Off + " 300 0 link",
            std::string("uart exchange 1 ") + c.read0 + " 300 0 link",
        };
        // Comparing the whole log also shows that each call made exactly one exchange.
        EXPECT_EQ(calls, expected);
    }
}

TEST_F(ModuleTest, ReadChannelsSendChannelPlusFive) {
    OpenAt(1);
    std::int32_t value = 0;
    ReplyAll("!0");
    // The last digit is the channel plus 5: channels 0, 1 and 2 send 75, 76 and 77.
    for (int channel = 0; channel <= 2; ++channel)
        EXPECT_EQ(ModuleReadValue(channel, value), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"uart exchange 1 ~0175 300 0 link",
                                               "uart exchange 1 ~0176 300 0 link",
                                               "uart exchange 1 ~0177 300 0 link"}));
}

TEST_F(ModuleTest, OpenPassesLineSettingsAndKeepsLowBitsOfPort) {
    // Called directly, because OpenAt would clear the very entry that is checked here.
    EXPECT_EQ(ModuleOpen(3, 115200, 9), 0);
    EXPECT_EQ(g_modulePort, 3);
    EXPECT_EQ(g_moduleAddress, 9);
    EXPECT_EQ(calls, (std::vector<std::string>{"uart open 3 115200 8 0 0"}));
}

TEST_F(ModuleTest, BadAddressCallsNothingAndKeepsTheOpenConnection) {
    OpenAt(5);
    // 0 and 256 lie just outside the accepted range 1 to 255. The refused calls name port 2, so a
    // partly performed open would show in g_modulePort. The empty log proves that the address is
    // checked before the old port is closed.
    for (int address : {0, 256, -1, 1000}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(ModuleOpen(2, 9600, address), MODULE_ERR_ADDRESS);
    }
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(g_modulePort, 1);
    EXPECT_EQ(g_moduleAddress, 5);
}

TEST_F(ModuleTest, OpenWhileOpenClosesTheOldPortFirst) {
    OpenAt(1);
    EXPECT_EQ(ModuleOpen(2, 9600, 3), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"uart close 1", "uart open 2 9600 8 0 0"}));
    EXPECT_EQ(g_modulePort, 2);
}

TEST_F(ModuleTest, FailedNewOpenLeavesNoConnectionAndPassesTheCodeOn) {
    OpenAt(4);
    fake.openResult = 3;
    EXPECT_EQ(ModuleOpen(2, 9600, 7), 3);
    // Port 1 was closed before the new open was tried, so there is nothing to fall back to. Port 0
    // is what marks the module as not open; the address, which is still 4, has no say in it.
    EXPECT_EQ(g_modulePort, 0);
    EXPECT_EQ(g_moduleAddress, 4) << "a failed open leaves the old address";
    std::int32_t value = 0;
    EXPECT_EQ(ModuleReadValue(0, value), MODULE_ERR_NOT_OPEN);
}

TEST_F(ModuleTest, CloseOnlyWhenOpen) {
    ModuleClose();
    EXPECT_TRUE(calls.empty());
    OpenAt(1);
    ModuleClose();
    ModuleClose();
    // Three of the calls to ModuleClose in this test reach the module, but just the one that finds
    // an open port gets through to the library.
    EXPECT_EQ(calls, (std::vector<std::string>{"uart close 1"}));
}

TEST_F(ModuleTest, WithoutConnectionEveryCommandReturnsNotOpenAndSendsNothing) {
    // 77 is a value no call here would produce, so it shows whether the variable was touched.
    // Without a connection it is not, unlike after a failed exchange, which leaves 0.
    std::int32_t value = 77;
    EXPECT_EQ(ModuleClearOutputs(), MODULE_ERR_NOT_OPEN);
    EXPECT_EQ(ModuleSetOutput(0, 1), MODULE_ERR_NOT_OPEN);
    EXPECT_EQ(ModuleSetOutput(3, 5), MODULE_ERR_NOT_OPEN) << "connection is checked first";
    EXPECT_EQ(ModuleReadValue(0, value), MODULE_ERR_NOT_OPEN);
    EXPECT_EQ(value, 77) << "value is not written";
    EXPECT_TRUE(calls.empty());
}

TEST_F(ModuleTest, ArgumentChecksInOrderBeforeAnyExchange) {
    OpenAt(1);
    struct Case {
        int channel;
        int state;
        ModuleStatus expected;
    };
    // The first case is wrong in both arguments and expects the channel error, which fixes the
    // order of the checks. The others are wrong in one: outputs end at 2 and start at 0, and a
    // state is 0 or 1.
    const Case cases[] = {
        {3, 5, MODULE_ERR_CHANNEL},
        {-1, 0, MODULE_ERR_CHANNEL},
        {0, 2, MODULE_ERR_STATE},
        {2, -1, MODULE_ERR_STATE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModuleSetOutput(c.channel, c.state), c.expected) << c.channel << "," << c.state;
    std::int32_t value = 77;
    EXPECT_EQ(ModuleReadValue(3, value), MODULE_ERR_CHANNEL);
    EXPECT_EQ(ModuleReadValue(-1, value), MODULE_ERR_CHANNEL);
    EXPECT_EQ(value, 77);
    EXPECT_TRUE(calls.empty());
}

TEST_F(ModuleTest, LibraryCodesPassThroughUnchanged) {
    OpenAt(1);
    // The codes run up to 0xFFFF, the largest a 16-bit status can hold, so neither narrowing nor a
    // translation of known codes would go unnoticed.
    for (int c : {1, 6, 8, 99, 0xFFFF}) {
        const auto code = static_cast<std::uint16_t>(c);
        SCOPED_TRACE(code);
        fake.clearResult = code;
        fake.setResults = {code};
        fake.readResult = code;
        // Set again in each round, so that the 0 found afterwards was written by this read.
        std::int32_t value = 77;
        EXPECT_EQ(ModuleClearOutputs(), code);
        EXPECT_EQ(ModuleSetOutput(0, 1), code);
        EXPECT_EQ(ModuleReadValue(0, value), code);
        EXPECT_EQ(value, 0) << "a failed read leaves 0";
    }
    EXPECT_EQ(g_modulePort, 1) << "a failed exchange leaves the connection open";
}

TEST_F(ModuleTest, OutputCommandSucceedsOnlyWhenAcknowledged) {
    struct Case {
        const char* reply;
        ModuleStatus status;
    };
    const Case cases[] = {
        {">", 0},
        // Noise after the acknowledgement: not a confirmation, so the command goes again.
        {">01", MODULE_ERR_REPLY},
        {"> ", MODULE_ERR_REPLY},
        {">JUNK", MODULE_ERR_REPLY},
        {">>", MODULE_ERR_REPLY},
        {"?01", MODULE_ERR_REPLY},
        {"", MODULE_ERR_REPLY},
        {"!19", MODULE_ERR_REPLY},
        {" >", MODULE_ERR_REPLY},
        {"garbage", MODULE_ERR_REPLY},
    };
    OpenAt(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ReplyAll(c.reply);
        EXPECT_EQ(ModuleClearOutputs(), c.status);
        EXPECT_EQ(ModuleSetOutput(0, 1), c.status);
    }
}

// Only the exact reading form is a reading: "!", an optional sign, 1 to 8 hex digits that fit
// int32, nothing after them. Anything else is line noise (bit 7 set on a digit by noise or a
// 7E1 module, a blank, a stray byte) and must fail the read: taken as the digits before the
// noise, "!2\xC6" (47 garbled) would read as 2 and switch the temperature alarm off.
TEST_F(ModuleTest, ReadReplyIsAReadingOnlyInItsExactForm) {
    struct Case {
        std::string reply;
        ModuleStatus status;
        std::int32_t value;
    };
    // "\xC6" is "F" (0x46) with bit 7 (0x80) set, so "!2\xC6" was "!2F", 47. Leading zeros count
    // as digits: eight are accepted, nine refused. The range depends on the sign, as -80000000
    // fits int32 and 80000000 does not. Literals are split after "\xFF" and "\0" because the
    // escape would otherwise take in a following digit. The explicit length 4 keeps the bytes from
    // the NUL on, which a plain literal would lose.
    const Case cases[] = {
        {"!1A", 0, 26},
        {"!1a", 0, 26},
        {"!19", 0, 25},
        {"!0019", 0, 25},
        {"!00000019", 0, 25},
        {"!ff", 0, 255},
        {"!0", 0, 0},
        {"!00", 0, 0},
        {"!-0", 0, 0},
        {"!+10", 0, 16},
        {"!-5", 0, -5},
        {"!-1F", 0, -31},
        {"!-1f", 0, -31},
        {"!7FFFFFFF", 0, INT32_MAX},
        {"!+7fffffff", 0, INT32_MAX},
        {"!-80000000", 0, INT32_MIN},
        // Bit 7 set on a byte.
        {"!2\xC6", MODULE_ERR_REPLY, 0},
        {"!3\xC3", MODULE_ERR_REPLY, 0},
        {"!1\xFF"
         "9",
         MODULE_ERR_REPLY, 0},
        {"\xA1"
         "19",
         MODULE_ERR_REPLY, 0},
        // Blanks and stray bytes inside, after or before the number.
        {"!1 9", MODULE_ERR_REPLY, 0},
        {"!1\n9", MODULE_ERR_REPLY, 0},
        {"!1\t9", MODULE_ERR_REPLY, 0},
        {"!19 ", MODULE_ERR_REPLY, 0},
        {"!19\r", MODULE_ERR_REPLY, 0},
        {"! 19", MODULE_ERR_REPLY, 0},
        {"! \t2a", MODULE_ERR_REPLY, 0},
        {"!+ 5", MODULE_ERR_REPLY, 0},
        {"!2:", MODULE_ERR_REPLY, 0},
        {"!19ZZ", MODULE_ERR_REPLY, 0},
        {"!1G", MODULE_ERR_REPLY, 0},
        {"!19!", MODULE_ERR_REPLY, 0},
        {std::string("!1\0"
                     "9",
                     4),
         MODULE_ERR_REPLY, 0},
        // No number, two signs, a prefix.
        {"!", MODULE_ERR_REPLY, 0},
        {"!-", MODULE_ERR_REPLY, 0},
        {"!+", MODULE_ERR_REPLY, 0},
        {"!--5", MODULE_ERR_REPLY, 0},
        {"!+-5", MODULE_ERR_REPLY, 0},
        {"!Z", MODULE_ERR_REPLY, 0},
        {"!zz", MODULE_ERR_REPLY, 0},
        {"!x1", MODULE_ERR_REPLY, 0},
        {"!0x1F", MODULE_ERR_REPLY, 0},
        {"!0X1f", MODULE_ERR_REPLY, 0},
        {"!-0x10", MODULE_ERR_REPLY, 0},
        {"!0x", MODULE_ERR_REPLY, 0},
        // Too many digits, or a value past int32: refused, not clamped.
        {"!000000019", MODULE_ERR_REPLY, 0},
        {"!80000000", MODULE_ERR_REPLY, 0},
        {"!+80000000", MODULE_ERR_REPLY, 0},
        {"!-80000001", MODULE_ERR_REPLY, 0},
        {"!FFFFFFFF", MODULE_ERR_REPLY, 0},
        {"!FFFFFFFFFFFFFFFFFF", MODULE_ERR_REPLY, 0},
        {"!-FFFFFFFFFFFF", MODULE_ERR_REPLY, 0},
        {"!000000000000000001A", MODULE_ERR_REPLY, 0},
        // Not a read reply at all.
        {">19", MODULE_ERR_REPLY, 0},
        {"?01", MODULE_ERR_REPLY, 0},
        {"", MODULE_ERR_REPLY, 0},
        {" !19", MODULE_ERR_REPLY, 0},
    };
    OpenAt(1);
    for (const Case& c : cases) {
        // PrintToString writes unprintable bytes as escapes, so a failure names the reply
        // readably.
        SCOPED_TRACE(testing::PrintToString(c.reply));
        ReplyAll(c.reply);
        // A refused reply must overwrite this with 0, so a caller never sees an old or half-parsed
        // number.
        std::int32_t value = 77;
        EXPECT_EQ(ModuleReadValue(0, value), c.status);
        EXPECT_EQ(value, c.value);
    }
}

// The parse itself leaves the value alone when it refuses a reply, and reads within the area.
TEST(ModuleParseReading, RefusalLeavesTheValueAndStaysInsideTheArea) {
    std::int32_t value = 77;
    // The size 4 includes the literal's NUL, so the text is complete and the garbled byte is the
    // reason for the refusal.
    EXPECT_FALSE(ModuleParseReading("!2\xC6", 4, value));
    EXPECT_EQ(value, 77);
    const char noNul[] = {'!', '1', '9'}; // no NUL inside the area: not a complete text
    EXPECT_FALSE(ModuleParseReading(noNul, 3, value));
    EXPECT_EQ(value, 77);
    // With size 0 not even the first byte belongs to the area.
    EXPECT_FALSE(ModuleParseReading("", 0, value));
    EXPECT_TRUE(ModuleParseReading("!19", 4, value));
    EXPECT_EQ(value, 25);
}

TEST_F(ModuleTest, UnterminatedReplyAreaIsRefusedWithinItsSize) {
    OpenAt(1);
    // Looking for the end of the text must stop at the size of the area. ModuleReadValue then
    // turns the refused parse into an error and a value of 0.
    fake.unterminatedReply = true; // "!FFF...F" over all 20 bytes, no NUL
    std::int32_t value = 77;
    EXPECT_EQ(ModuleReadValue(0, value), MODULE_ERR_REPLY);
    EXPECT_EQ(value, 0);
}

// A status without a text of its own would fall through to the serial library's text for an
// unknown code, which says nothing about the module.
TEST(ModuleText, EveryStatusHasItsOwnText) {
    // The text for 103 serves as the unknown one, so the comparison holds only while 103 is not a
    // status with its own text.
    const std::string unknown = ModuleStatusText(103);
    std::set<std::string> texts;
    // A new status has to be added to this list, and to the count below, to be covered.
    for (ModuleStatus s : {MODULE_ERR_NOT_OPEN, MODULE_ERR_ADDRESS, MODULE_ERR_CHANNEL,
                           MODULE_ERR_STATE, MODULE_ERR_REPLY}) {
        const std::string text = ModuleStatusText(s);
        EXPECT_NE(text, unknown) << s;
        EXPECT_TRUE(texts.insert(text).second) << s << " shares its text: " << text;
    }
    EXPECT_EQ(texts.size(), 5u);
}

} // namespace
