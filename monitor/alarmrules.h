// The alarm rules beside the two limits: deadbands and on/off delays, and the state they keep
// from one reading to the next. All zero (the default), every reading decides on its own.
#pragma once

#include <cstdint>

// Opt-in rules for both alarms; plain data the programs fill from their command lines.
struct MonitorAlarmRules {
    std::uint32_t tempDeadband = 0; // C: an alarm that is on goes off only below max - this
    std::uint32_t diskDeadband = 0; // points: an alarm that is on goes off only above min + this
    // Readings a changed condition must still hold, after the one that changed it, before
    // the alarm follows: on for a condition that came on, off for one that went off.
    std::uint32_t onDelay = 0;
    std::uint32_t offDelay = 0;
};

// One alarm between readings.
struct MonitorAlarmState {
    std::uint32_t alarm = 0;      // the decided alarm, which the output follows
    std::uint32_t changedFor = 0; // readings in a row whose condition differed from `alarm`
};

// What one reading decided for one alarm.
struct MonitorAlarmStep {
    std::uint32_t condition = 0;    // what the reading called for, deadband applied
    std::uint32_t alarm = 0;        // the decided alarm after the reading
    bool pending = false;           // the condition differs from the alarm, waiting out its delay
    std::uint32_t readingsLeft = 0; // while pending: readings that must still hold it
};

// The temperature condition: 1 when the read failed (whatever the numbers) or the reading is
// at or above `maxTemp`; once `alarmOn`, 1 while it is at or above maxTemp - deadband.
std::uint32_t MonitorTempCondition(bool readOk, std::int32_t temperature, std::uint32_t maxTemp,
                                   std::uint32_t deadband, std::uint32_t alarmOn);

// The disk condition: 1 when the query failed or the free share is at or below `minPct`;
// once `alarmOn`, 1 while it is at or below minPct + deadband.
std::uint32_t MonitorDiskCondition(bool queryOk, std::uint32_t freePct, std::uint32_t minPct,
                                   std::uint32_t deadband, std::uint32_t alarmOn);

// Takes one reading's `condition` into `state` under the delays of `rules` and says what
// it decided; a condition that goes back within its delay leaves the alarm as it was.
MonitorAlarmStep MonitorAlarmTake(MonitorAlarmState& state, std::uint32_t condition,
                                  const MonitorAlarmRules& rules);

// The free share of `total` that `freeBytes` is, in whole percent rounded down, for any
// 64-bit sizes; 0 when `total` is 0, 100 when more is free than the total.
std::uint32_t MonitorFreePercent(std::uint64_t freeBytes, std::uint64_t total);
