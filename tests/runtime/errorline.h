// The check of a command line or settings file refused with one error line.
#pragma once

#include "runtime/options.h"

#include <gtest/gtest.h>

#include <string>

// `outcome` is status 2 with one line of text: `want`, or when `want` ends in "..." a line that
// begins with what comes before it.
inline void ExpectOneErrorLine(const MonitorParseOutcome& outcome, const std::string& want) {
    EXPECT_EQ(outcome.exitStatus, MONITOR_USAGE_EXIT);
    ASSERT_FALSE(outcome.text.empty());
    EXPECT_EQ(outcome.text.find('\n'), outcome.text.size() - 1) << "one line: " << outcome.text;
    const std::string line = outcome.text.substr(0, outcome.text.size() - 1);
    if (want.size() > 3 && want.compare(want.size() - 3, 3, "...") == 0) {
        EXPECT_EQ(line.rfind(want.substr(0, want.size() - 3), 0), 0u) << line;
    } else {
        EXPECT_EQ(line, want);
    }
}
