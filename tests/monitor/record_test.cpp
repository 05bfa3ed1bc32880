// The number rule of the record's settings.
#include "monitor/record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace {

TEST(MonitorParseNumberTest, NumberRule) {
    struct Case {
        const char* text;
        bool isNumber;
        std::uint32_t value;
    };
    // Spaces and tabs around the digits are skipped, other white space is not. Leading zeros do
    // not count towards the range, so a long text can still be 4294967295, while one more,
    // 4294967296, is refused.
    const Case cases[] = {
        {"7", true, 7},
        {" 7 ", true, 7},
        {"\t7\t", true, 7},
        {"007", true, 7},
        {"0", true, 0},
        {"4294967295", true, 4294967295u},
        {"00000000000000000004294967295", true, 4294967295u},
        {"", false, 0},
        {"   ", false, 0},
        {"+5", false, 0},
        {"-1", false, 0},
        {"4294967296", false, 0},
        {"99999999999999999999999", false, 0},
        {"1,000", false, 0},
        {"1 000", false, 0},
        {"0x10", false, 0},
        {"5a", false, 0},
        {"\n7", false, 0},
        {"7\r", false, 0},
        {"\xd9\xa7", false, 0}, // a non-ASCII digit
    };
    for (const Case& c : cases) {
        // A value that no row expects, to show that a refused text leaves the output untouched.
        std::uint32_t value = 12345;
        EXPECT_EQ(MonitorParseNumber(c.text, value), c.isNumber) << '"' << c.text << '"';
        EXPECT_EQ(value, c.isNumber ? c.value : 12345u) << '"' << c.text << '"';
    }
}

// The temperature reading's rule: the number rule with an optional minus, in int32 range.
TEST(MonitorParseNumberTest, SignedNumberRule) {
    struct Case {
        const char* text;
        bool isNumber;
        std::int32_t value;
    };
    // The range is lopsided: -2147483648 fits but 2147483648 does not. 4294967291 is 2^32 - 5 and
    // would turn into -5 if it were parsed unsigned and then cast, so it must be refused.
    const Case cases[] = {
        {"-5", true, -5},
        {" -5 ", true, -5},
        {"25", true, 25},
        {"9999", true, 9999},
        {"-0", true, 0},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"-000000000002147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"4294967291", false, 0},
        {"-", false, 0},
        {"- 5", false, 0},
        {"--5", false, 0},
        {"+5", false, 0},
        {"5-", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        std::int32_t value = 12345;
        EXPECT_EQ(MonitorParseSignedNumber(c.text, value), c.isNumber) << '"' << c.text << '"';
        EXPECT_EQ(value, c.isNumber ? c.value : 12345) << '"' << c.text << '"';
    }
}

TEST(MonitorParseNumberTest, TextWithEmbeddedNulIsNotANumber) {
    std::uint32_t value = 0;
    // The length is given because a view made from the pointer alone would end at the NUL and see
    // just "7", which is a number.
    EXPECT_FALSE(MonitorParseNumber(std::string_view("7\0"
                                                     "8",
                                                     3),
                                    value));
}

} // namespace
