// The alarm rules' free share of a disk of any size.
#include "monitor/alarmrules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(MonitorAlarmRules, FreePercentForAnySize) {
    struct Case {
        std::uint64_t freeBytes;
        std::uint64_t total;
        std::uint32_t pct;
    };
    const Case cases[] = {
        {0, 0, 0},
        {5, 0, 0},
        {199, 1000, 19},
        {UINT64_MAX, UINT64_MAX, 100},
        {UINT64_MAX / 100 + 1, UINT64_MAX, 1},
        {std::uint64_t{185} * 1000 * 1000 * 1000 * 1000 * 1000, UINT64_MAX, 1},
        {UINT64_MAX, 1, 100}, // more free than the size: not a share above 100 %
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.freeBytes) + "/" + std::to_string(c.total));
        EXPECT_EQ(MonitorFreePercent(c.freeBytes, c.total), c.pct);
    }
}

} // namespace
