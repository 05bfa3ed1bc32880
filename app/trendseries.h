// A module's readings of the last day for the trend window, and what a plot of a span would
// draw: the minimum and maximum per pixel column, the failed reads and the alarm periods. Plain
// C++, so it is tested and measured without widgets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

// The readings are kept for this long behind the newest one.
constexpr std::int64_t TREND_KEEP_MS = 24LL * 60 * 60 * 1000;

// One reading as a tick gives it.
struct TrendReading {
    std::int64_t timeMs = 0;                 // UTC, milliseconds since 1970
    std::optional<std::int32_t> temperature; // empty when the read failed
    std::optional<std::uint32_t> freePct;    // empty when the query failed
    bool tempAlarm = false;                  // as decided, what output 0 follows
    bool diskAlarm = false;                  // as decided, what output 1 follows
};

// One pixel column of a span: the range of each series there, and whether a read failed.
struct TrendColumn {
    bool hasTemp = false; // a temperature was read in this column
    std::int32_t tempMin = 0;
    std::int32_t tempMax = 0;
    bool hasFree = false; // a free share was measured in this column
    std::uint32_t freeMin = 0;
    std::uint32_t freeMax = 0;
    bool tempFailed = false; // at least one read failed here
    bool freeFailed = false; // at least one query failed here
};

// An alarm period, from the reading that decided it on to the one that decided it off (or to
// the last reading while it lasts), cut to the span.
struct TrendSpan {
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
};

// What a plot of [t0, t1] at a width of columns draws.
struct TrendView {
    std::vector<TrendColumn> columns;
    std::vector<TrendSpan> tempAlarms;
    std::vector<TrendSpan> diskAlarms;
};

// The readings of one module, oldest first, in 8 bytes each.
class CTrendSeries {
public:
    // Keeps `r` in time order and drops what is more than TREND_KEEP_MS older than the newest
    // reading; a reading older than that is not kept at all.
    void Add(const TrendReading& r);
    // The number of readings kept.
    std::size_t Size() const { return m_samples.size(); }
    // Reading `i`, oldest first.
    TrendReading At(std::size_t i) const;
    // The newest reading, if any.
    std::optional<TrendReading> Latest() const;
    // The index of the first reading at or after `timeMs`.
    std::size_t LowerBound(std::int64_t timeMs) const;
    // The index of the last reading at or before `timeMs`, or none.
    std::optional<std::size_t> AtOrBefore(std::int64_t timeMs) const;
    // Forgets every reading.
    void Clear();

private:
    struct CSample {
        std::uint32_t offsetMs; // from m_baseMs
        std::int16_t temperature;
        std::uint8_t freePct;
        std::uint8_t flags;
    };
    static_assert(sizeof(CSample) == 8);

    CSample Pack(const TrendReading& r) const;
    std::int64_t TimeOf(const CSample& s) const { return m_baseMs + s.offsetMs; }
    // Moves the base so that offsets stay small however long the program runs.
    void Rebase(std::int64_t baseMs);

    std::int64_t m_baseMs = 0;
    std::deque<CSample> m_samples;
};

// What a plot of `series` over [t0Ms, t1Ms] at `width` columns draws: column c holds the
// readings of [t0 + c * (t1 - t0) / width, t0 + (c + 1) * (t1 - t0) / width), the last also t1.
// One pass over the span's readings.
TrendView TrendDecimate(const CTrendSeries& series, std::int64_t t0Ms, std::int64_t t1Ms,
                        int width);

// The column of `timeMs` in [t0Ms, t1Ms] at `width` columns, or -1 outside the span.
int TrendColumnOf(std::int64_t timeMs, std::int64_t t0Ms, std::int64_t t1Ms, int width);
