// The trend window's readings and their decimation.
#include "app/trendseries.h"

#include <algorithm>
#include <limits>

namespace {

constexpr std::uint8_t FLAG_TEMP_OK = 1;
constexpr std::uint8_t FLAG_FREE_OK = 2;
constexpr std::uint8_t FLAG_TEMP_ALARM = 4;
constexpr std::uint8_t FLAG_DISK_ALARM = 8;
// Offsets are rebased long before they could overflow their 32 bits (49 days).
constexpr std::int64_t REBASE_AFTER_MS = std::int64_t{1} << 31;

// An open alarm period while walking the readings.
struct CSpanWalk {
    bool open = false;
    std::int64_t startMs = 0;

    void Step(bool on, std::int64_t timeMs, std::vector<TrendSpan>& spans) {
        if (on && !open) {
            open = true;
            startMs = timeMs;
        } else if (!on && open) {
            open = false;
            spans.push_back({startMs, timeMs});
        }
    }
    void Finish(std::int64_t endMs, std::vector<TrendSpan>& spans) {
        if (open && endMs >= startMs)
            spans.push_back({startMs, endMs});
        open = false;
    }
};

} // namespace

CTrendSeries::CSample CTrendSeries::Pack(const TrendReading& r) const {
    CSample s{};
    s.offsetMs = static_cast<std::uint32_t>(r.timeMs - m_baseMs);
    if (r.temperature) {
        // A module's temperatures fit 16 bits by far; anything beyond shows at the edge.
        constexpr std::int32_t lo = std::numeric_limits<std::int16_t>::min();
        constexpr std::int32_t hi = std::numeric_limits<std::int16_t>::max();
        s.temperature = static_cast<std::int16_t>(std::clamp(*r.temperature, lo, hi));
        s.flags |= FLAG_TEMP_OK;
    }
    if (r.freePct) {
        s.freePct = static_cast<std::uint8_t>(std::min<std::uint32_t>(*r.freePct, 255));
        s.flags |= FLAG_FREE_OK;
    }
    if (r.tempAlarm)
        s.flags |= FLAG_TEMP_ALARM;
    if (r.diskAlarm)
        s.flags |= FLAG_DISK_ALARM;
    return s;
}

TrendReading CTrendSeries::At(std::size_t i) const {
    const CSample& s = m_samples[i];
    TrendReading r;
    r.timeMs = TimeOf(s);
    if ((s.flags & FLAG_TEMP_OK) != 0)
        r.temperature = s.temperature;
    if ((s.flags & FLAG_FREE_OK) != 0)
        r.freePct = s.freePct;
    r.tempAlarm = (s.flags & FLAG_TEMP_ALARM) != 0;
    r.diskAlarm = (s.flags & FLAG_DISK_ALARM) != 0;
    return r;
}

std::optional<TrendReading> CTrendSeries::Latest() const {
    if (m_samples.empty())
        return std::nullopt;
    return At(m_samples.size() - 1);
}

void CTrendSeries::Rebase(std::int64_t baseMs) {
    for (CSample& s : m_samples)
        s.offsetMs = static_cast<std::uint32_t>(TimeOf(s) - baseMs);
    m_baseMs = baseMs;
}

void CTrendSeries::Add(const TrendReading& r) {
    if (m_samples.empty()) {
        m_baseMs = r.timeMs;
        m_samples.push_back(Pack(r));
        return;
    }
    const std::int64_t newest = std::max(TimeOf(m_samples.back()), r.timeMs);
    if (r.timeMs < newest - TREND_KEEP_MS)
        return;
    while (!m_samples.empty() && TimeOf(m_samples.front()) < newest - TREND_KEEP_MS)
        m_samples.pop_front();
    if (m_samples.empty())
        m_baseMs = r.timeMs;
    else if (r.timeMs < m_baseMs || r.timeMs - m_baseMs >= REBASE_AFTER_MS)
        Rebase(std::min(r.timeMs, TimeOf(m_samples.front())));

    const CSample s = Pack(r);
    if (m_samples.empty() || m_samples.back().offsetMs <= s.offsetMs) {
        m_samples.push_back(s);
        return;
    }
    // A reading from the past (a history file read after live ones began): in its place.
    const auto at = std::upper_bound(
        m_samples.begin(), m_samples.end(), s.offsetMs,
        [](std::uint32_t offset, const CSample& e) { return offset < e.offsetMs; });
    m_samples.insert(at, s);
}

std::size_t CTrendSeries::LowerBound(std::int64_t timeMs) const {
    const auto at =
        std::lower_bound(m_samples.begin(), m_samples.end(), timeMs,
                         [this](const CSample& e, std::int64_t t) { return TimeOf(e) < t; });
    return static_cast<std::size_t>(at - m_samples.begin());
}

std::optional<std::size_t> CTrendSeries::AtOrBefore(std::int64_t timeMs) const {
    const auto after =
        std::upper_bound(m_samples.begin(), m_samples.end(), timeMs,
                         [this](std::int64_t t, const CSample& e) { return t < TimeOf(e); });
    if (after == m_samples.begin())
        return std::nullopt;
    return static_cast<std::size_t>(after - m_samples.begin()) - 1;
}

void CTrendSeries::Clear() {
    m_samples.clear();
    m_samples.shrink_to_fit();
}

int TrendColumnOf(std::int64_t timeMs, std::int64_t t0Ms, std::int64_t t1Ms, int width) {
    if (width <= 0 || t1Ms <= t0Ms || timeMs < t0Ms || timeMs > t1Ms)
        return -1;
    const std::int64_t c = (timeMs - t0Ms) * width / (t1Ms - t0Ms);
    return static_cast<int>(std::min<std::int64_t>(c, width - 1));
}

TrendView TrendDecimate(const CTrendSeries& series, std::int64_t t0Ms, std::int64_t t1Ms,
                        int width) {
    TrendView view;
    if (width <= 0)
        return view;
    view.columns.resize(static_cast<std::size_t>(width));
    if (t1Ms <= t0Ms)
        return view;

    const std::size_t first = series.LowerBound(t0Ms);
    CSpanWalk temp;
    CSpanWalk disk;
    // The reading before the span decided the alarms in force at its start.
    if (first > 0) {
        const TrendReading before = series.At(first - 1);
        temp.Step(before.tempAlarm, t0Ms, view.tempAlarms);
        disk.Step(before.diskAlarm, t0Ms, view.diskAlarms);
    }
    std::size_t i = first;
    std::int64_t lastMs = t0Ms - 1; // before any open period: none without readings
    for (; i < series.Size(); ++i) {
        const TrendReading r = series.At(i);
        if (r.timeMs > t1Ms)
            break;
        lastMs = r.timeMs;
        TrendColumn& c =
            view.columns[static_cast<std::size_t>(TrendColumnOf(r.timeMs, t0Ms, t1Ms, width))];
        if (r.temperature) {
            c.tempMin = c.hasTemp ? std::min(c.tempMin, *r.temperature) : *r.temperature;
            c.tempMax = c.hasTemp ? std::max(c.tempMax, *r.temperature) : *r.temperature;
            c.hasTemp = true;
        } else {
            c.tempFailed = true;
        }
        if (r.freePct) {
            c.freeMin = c.hasFree ? std::min(c.freeMin, *r.freePct) : *r.freePct;
            c.freeMax = c.hasFree ? std::max(c.freeMax, *r.freePct) : *r.freePct;
            c.hasFree = true;
        } else {
            c.freeFailed = true;
        }
        temp.Step(r.tempAlarm, r.timeMs, view.tempAlarms);
        disk.Step(r.diskAlarm, r.timeMs, view.diskAlarms);
    }
    // An alarm still on lasts to the span's end when later readings exist, else to the last.
    const std::int64_t endMs = i < series.Size() ? t1Ms : lastMs;
    temp.Finish(endMs, view.tempAlarms);
    disk.Finish(endMs, view.diskAlarms);
    return view;
}
