// What the trend plot draws for a known history, without pixels: the minimum and maximum per
// column, the gaps, the failed-read marks and the alarm periods; and the day the series keeps.
#include "app/trendseries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr std::int64_t T0 = 1798970400000; // any UTC time
constexpr std::int64_t S = 1000;

// A reading at `second` after T0: a temperature or "x" for a failed read, a free share or
// -1 for a failed query, and the two alarms.
struct Row {
    int second;
    const char* temp; // a number, or "x"
    int free;
    bool tempAlarm = false;
    bool diskAlarm = false;
};

CTrendSeries SeriesOf(const std::vector<Row>& rows) {
    CTrendSeries series;
    for (const Row& row : rows) {
        TrendReading r;
        r.timeMs = T0 + row.second * S;
        if (std::string(row.temp) != "x")
            r.temperature = std::stoi(row.temp);
        if (row.free >= 0)
            r.freePct = static_cast<std::uint32_t>(row.free);
        r.tempAlarm = row.tempAlarm;
        r.diskAlarm = row.diskAlarm;
        series.Add(r);
    }
    return series;
}

// A column as words: "gap", "20", "20..22", with " x" where a read failed.
std::string TempWords(const TrendColumn& c) {
    std::string s = !c.hasTemp ? "gap"
                    : c.tempMin == c.tempMax
                        ? std::to_string(c.tempMin)
                        : std::to_string(c.tempMin) + ".." + std::to_string(c.tempMax);
    return c.tempFailed ? s + " x" : s;
}

std::string FreeWords(const TrendColumn& c) {
    std::string s = !c.hasFree ? "gap"
                    : c.freeMin == c.freeMax
                        ? std::to_string(c.freeMin)
                        : std::to_string(c.freeMin) + ".." + std::to_string(c.freeMax);
    return c.freeFailed ? s + " x" : s;
}

struct ColumnCase {
    const char* name;
    std::vector<Row> rows;
    int from; // span in seconds after T0
    int to;
    int width;
    std::vector<std::string> temp;
    std::vector<std::string> free;
};

const ColumnCase COLUMN_CASES[] = {
    {"OneReadingPerColumn",
     {{0, "20", 50}, {1, "21", 51}, {2, "-5", 52}, {3, "9999", 53}},
     0,
     4,
     4,
     {"20", "21", "-5", "9999"},
     {"50", "51", "52", "53"}},
    {"MinimumAndMaximumOfEachColumn",
     {{0, "20", 50}, {1, "25", 49}, {2, "22", 47}, {3, "30", 48}, {4, "18", 48}, {5, "19", 48}},
     0,
     6,
     2,
     {"20..25", "18..30"},
     {"47..50", "48"}},
    {"ColumnsWithoutReadingsAreGaps",
     {{0, "20", 50}, {3, "23", 53}},
     0,
     4,
     4,
     {"20", "gap", "gap", "23"},
     {"50", "gap", "gap", "53"}},
    {"OnlyFailedReadsAreAGapWithAMark",
     {{0, "20", 50}, {1, "x", 51}, {2, "x", -1}, {3, "x", -1}},
     0,
     4,
     2,
     {"20 x", "gap x"},
     {"50..51", "gap x"}},
    {"AFailedReadBesideAGoodOneKeepsTheValueAndTheMark",
     {{0, "x", 50}, {1, "24", 50}},
     0,
     2,
     1,
     {"24 x"},
     {"50"}},
    {"ReadingsOutsideTheSpanAreLeftOutAndItsEndCounts",
     {{0, "1", 1}, {10, "10", 10}, {11, "11", 11}, {15, "15", 15}, {20, "20", 20}, {21, "2", 2}},
     10,
     20,
     2,
     {"10..11", "15..20"},
     {"10..11", "15..20"}},
    {"ASpanBeyondTheReadingsIsAllGaps",
     {{0, "20", 50}},
     5,
     8,
     3,
     {"gap", "gap", "gap"},
     {"gap", "gap", "gap"}},
};

class TrendColumns : public testing::TestWithParam<ColumnCase> {};

TEST_P(TrendColumns, DrawWhatTheReadingsHold) {
    const ColumnCase& c = GetParam();
    const CTrendSeries series = SeriesOf(c.rows);
    const TrendView view = TrendDecimate(series, T0 + c.from * S, T0 + c.to * S, c.width);
    std::vector<std::string> temp;
    std::vector<std::string> free;
    for (const TrendColumn& col : view.columns) {
        temp.push_back(TempWords(col));
        free.push_back(FreeWords(col));
    }
    EXPECT_EQ(temp, c.temp);
    EXPECT_EQ(free, c.free);
}

INSTANTIATE_TEST_SUITE_P(Cases, TrendColumns, testing::ValuesIn(COLUMN_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// Spans in seconds after T0: "2-5".
std::vector<std::string> SpanWords(const std::vector<TrendSpan>& spans) {
    std::vector<std::string> words;
    for (const TrendSpan& s : spans)
        words.push_back(std::to_string((s.startMs - T0) / S) + "-" +
                        std::to_string((s.endMs - T0) / S));
    return words;
}

struct SpanCase {
    const char* name;
    std::vector<Row> rows;
    int from;
    int to;
    std::vector<std::string> temp;
    std::vector<std::string> disk;
};

const SpanCase SPAN_CASES[] = {
    {"FromTheReadingThatDecidedItOnToTheOneThatDecidedItOff",
     {{0, "20", 50}, {2, "41", 50, true}, {3, "42", 50, true}, {5, "30", 50}, {6, "30", 50}},
     0,
     10,
     {"2-5"},
     {}},
    {"StillOnLastsToTheLastReading",
     {{0, "20", 50}, {4, "41", 10, true, true}, {7, "41", 10, true, true}},
     0,
     10,
     {"4-7"},
     {"4-7"}},
    {"OnBeforeTheSpanStartsWithIt",
     {{0, "41", 50, true}, {4, "41", 50, true}, {8, "20", 50}},
     3,
     10,
     {"3-8"},
     {}},
    {"OnPastTheSpanEndsWithIt",
     {{0, "20", 50}, {4, "41", 50, true}, {9, "41", 50, true}},
     0,
     6,
     {"4-6"},
     {}},
    {"TwoPeriodsAndTheDiskOnItsOwn",
     {{0, "41", 50, true},
      {1, "20", 50},
      {2, "x", 15, true, true},
      {3, "20", 50, false, true},
      {4, "20", 50}},
     0,
     4,
     {"0-1", "2-3"},
     {"2-4"}},
    {"OnBeforeASpanWithoutReadingsIsNothingToDraw", {{0, "41", 50, true}}, 5, 10, {}, {}},
};

class TrendAlarmSpans : public testing::TestWithParam<SpanCase> {};

TEST_P(TrendAlarmSpans, ShadeTheAlarmPeriods) {
    const SpanCase& c = GetParam();
    const CTrendSeries series = SeriesOf(c.rows);
    const TrendView view = TrendDecimate(series, T0 + c.from * S, T0 + c.to * S, 4);
    EXPECT_EQ(SpanWords(view.tempAlarms), c.temp);
    EXPECT_EQ(SpanWords(view.diskAlarms), c.disk);
}

INSTANTIATE_TEST_SUITE_P(Cases, TrendAlarmSpans, testing::ValuesIn(SPAN_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(TrendSeries, KeepsTheLastDayAndDropsWhatIsOlder) {
    CTrendSeries series;
    const std::int64_t day = TREND_KEEP_MS / S;
    for (std::int64_t s = 0; s <= day + 10; ++s)
        series.Add({T0 + s * S, 20, 50u, false, false});
    ASSERT_EQ(series.Size(), static_cast<std::size_t>(day + 1));
    EXPECT_EQ(series.At(0).timeMs, T0 + 10 * S);
    EXPECT_EQ(series.Latest()->timeMs, T0 + (day + 10) * S);
    // A reading older than the day behind the newest is not kept.
    series.Add({T0 + 5 * S, 20, 50u, false, false});
    EXPECT_EQ(series.Size(), static_cast<std::size_t>(day + 1));
    EXPECT_EQ(series.At(0).timeMs, T0 + 10 * S);
}

TEST(TrendSeries, ReadingsFromThePastGoInTheirPlaceWithTheirValues) {
    CTrendSeries series;
    // Live readings first, then a history file's older ones and one in between.
    series.Add({T0 + 100 * S, 30, 40u, true, false});
    series.Add({T0 + 101 * S, std::nullopt, std::nullopt, true, true});
    series.Add({T0 + 10 * S, -5, 0u, false, true});
    series.Add({T0 + 50 * S, 9999, 100u, false, false});
    series.Add({T0 + 50 * S + 1, 21, 99u, false, false});
    ASSERT_EQ(series.Size(), 5u);
    const std::int64_t times[] = {T0 + 10 * S, T0 + 50 * S, T0 + 50 * S + 1, T0 + 100 * S,
                                  T0 + 101 * S};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(series.At(i).timeMs, times[i]) << i;
    EXPECT_EQ(series.At(0).temperature, -5);
    EXPECT_EQ(series.At(0).freePct, 0u);
    EXPECT_TRUE(series.At(0).diskAlarm);
    EXPECT_EQ(series.At(1).temperature, 9999);
    EXPECT_EQ(series.At(1).freePct, 100u);
    EXPECT_EQ(series.At(4).temperature, std::nullopt);
    EXPECT_EQ(series.At(4).freePct, std::nullopt);
    EXPECT_TRUE(series.At(4).tempAlarm && series.At(4).diskAlarm);
    EXPECT_EQ(series.LowerBound(T0 + 50 * S), 1u);
    EXPECT_EQ(series.AtOrBefore(T0 + 99 * S), 2u);
    EXPECT_EQ(series.AtOrBefore(T0), std::nullopt);
}

TEST(TrendSeries, TimesStayExactOverMonthsOfRunning) {
    // Far beyond the 49 days a 32-bit count of milliseconds holds.
    CTrendSeries series;
    constexpr std::int64_t HOUR = 3600 * S;
    std::int64_t t = T0;
    for (int h = 0; h < 24 * 120; ++h, t += HOUR)
        series.Add({t + h % 7, h % 50, 50u, false, false});
    ASSERT_EQ(series.Size(), 25u);
    const std::int64_t last = t - HOUR;
    const int lastHour = 24 * 120 - 1;
    EXPECT_EQ(series.Latest()->timeMs, last + lastHour % 7);
    EXPECT_EQ(series.Latest()->temperature, lastHour % 50);
    EXPECT_EQ(series.At(0).timeMs, last - 24 * HOUR + (lastHour - 24) % 7);
}

} // namespace
