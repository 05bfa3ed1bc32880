// What a run does, told to whoever watches it beside the window (an event log, metrics).
#pragma once

#include "module/module.h"
#include "monitor/outputs.h"
#include "monitor/record.h"

#include <cstdint>
#include <string>

// What one tick did. A field is meaningful only when the step that sets it was reached. The
// alarms are as decided (what the outputs follow); the record's m_nTempAlarm and m_nDiskAlarm
// hold what the module last accepted.
struct MonitorTickReport {
    bool read = false;                   // the temperature was read (the run was still on)
    ModuleStatus readStatus = MODULE_OK; // status of that read
    bool tempChecked = false;            // the reading was compared with its maximum
    std::uint32_t tempAlarm = 0;         // the alarm decided this tick, which output 0 follows
    // 1 when this reading called for the alarm: a failed read, or at or above the maximum
    // (once the alarm is on, at or above maximum - deadband); differs from tempAlarm only
    // while pending.
    std::uint32_t tempCondition = 0;
    bool tempPending = false;           // the condition changed and waits out its delay
    std::uint32_t tempReadingsLeft = 0; // while pending: readings it must still hold
    std::int64_t tempOffBelow = 0;      // an alarm that is on goes off below this (max - deadband)
    bool tempOutputSent = false;        // a command for output 0 went out
    MonitorOutputWhy tempOutputWhy = MonitorOutputWhy::None; // why it went out
    ModuleStatus tempOutputStatus = MODULE_OK;
    bool diskQueried = false;    // the free space was queried
    bool diskQueryOk = false;    // the query succeeded with a non-zero size
    std::uint32_t diskAlarm = 0; // the alarm decided this tick, which output 1 follows
    // 1 when the query failed or the share is at or below the minimum (once the alarm is on,
    // minimum + deadband).
    std::uint32_t diskCondition = 0;
    bool diskPending = false;           // the condition changed and waits out its delay
    std::uint32_t diskReadingsLeft = 0; // while pending: readings it must still hold
    std::uint64_t diskOffAbove = 0;     // an alarm that is on goes off above this (min + deadband)
    bool diskOutputSent = false;        // a command for output 1 went out
    MonitorOutputWhy diskOutputWhy = MonitorOutputWhy::None; // why it went out
    ModuleStatus diskOutputStatus = MODULE_OK;
    bool complete = false; // the tick ran to its end with the run still on
};

// Receives a run's events; every call happens on the monitor's thread, after the step it
// reports. The default implementations do nothing.
class CMonitorListener {
public:
    virtual ~CMonitorListener() = default;

    // Something answered the start's clear, but not as the module confirms it (`status`); the
    // run starts anyway (OnRunStarted follows) and its first tick sends both outputs.
    virtual void OnClearUnconfirmed(ModuleStatus /*status*/) {}
    // A start opened the connection and cleared the outputs; the run begins now.
    virtual void OnRunStarted(const CMonitorRecord& /*rec*/) {}
    // A start failed with `status`; `message` is the text the user was shown.
    virtual void OnStartFailed(ModuleStatus /*status*/, const std::string& /*message*/) {}
    // A tick that read the temperature has ended, complete or not.
    virtual void OnTick(const CMonitorRecord& /*rec*/, const MonitorTickReport& /*report*/) {}
    // A period of a run of several modules has ended; each module read in it was told to the
    // line's listeners first.
    virtual void OnLinePeriod() {}
    // A run's teardown has closed the connection.
    virtual void OnRunStopped(const CMonitorRecord& /*rec*/) {}
};
