// The alarm rules: the comparisons with their deadbands, and the delays.
#include "monitor/alarmrules.h"

namespace {

constexpr std::uint64_t PERCENT = 100;

// 128 bits hold any 64-bit size times 100 (g++ and clang, also for mingw).
__extension__ using WideSize = unsigned __int128;

} // namespace

std::uint32_t MonitorTempCondition(bool readOk, std::int32_t temperature, std::uint32_t maxTemp,
                                   std::uint32_t deadband, std::uint32_t alarmOn) {
    // A failed read is decided on its status: 9999 can be a genuine reading, and a maximum
    // above it must not turn the fail-safe off.
    if (!readOk)
        return 1;
    // In 64 bits: a reading below zero, or a deadband past the maximum, stays below it.
    std::int64_t limit = maxTemp;
    if (alarmOn != 0)
        limit -= deadband;
    return std::int64_t{temperature} >= limit ? 1 : 0;
}

std::uint32_t MonitorDiskCondition(bool queryOk, std::uint32_t freePct, std::uint32_t minPct,
                                   std::uint32_t deadband, std::uint32_t alarmOn) {
    if (!queryOk)
        return 1;
    std::uint64_t limit = minPct;
    if (alarmOn != 0)
        limit += deadband;
    return freePct <= limit ? 1 : 0;
}

MonitorAlarmStep MonitorAlarmTake(MonitorAlarmState& state, std::uint32_t condition,
                                  const MonitorAlarmRules& rules) {
    MonitorAlarmStep step;
    step.condition = condition;
    if (condition == state.alarm) {
        state.changedFor = 0;
    } else {
        // Readings, not time: a late tick is one reading and shortens nothing.
        const std::uint64_t delay = condition != 0 ? rules.onDelay : rules.offDelay;
        const std::uint64_t held = std::uint64_t{state.changedFor} + 1;
        if (held > delay) {
            state.alarm = condition;
            state.changedFor = 0;
        } else {
            state.changedFor = static_cast<std::uint32_t>(held);
            step.pending = true;
            step.readingsLeft = static_cast<std::uint32_t>(delay + 1 - held);
        }
    }
    step.alarm = state.alarm;
    return step;
}

std::uint32_t MonitorFreePercent(std::uint64_t freeBytes, std::uint64_t total) {
    if (total == 0)
        return 0;
    if (freeBytes >= total)
        return PERCENT;
    // 128 bits: freeBytes * 100 passes 2^64 above about 184 PB free.
    return static_cast<std::uint32_t>(WideSize{freeBytes} * PERCENT / total);
}
