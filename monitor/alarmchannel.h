// One alarm and the output that follows it: the temperature alarm and the disk alarm are each
// one of these, so both keep their state and send their output by the same rules.
#pragma once

#include "module/link.h"
#include "monitor/alarmrules.h"
#include "monitor/listener.h"
#include "monitor/outputs.h"

#include <cstdint>

class CAlarmChannel {
public:
    // The channel whose alarm module output `output` follows.
    explicit CAlarmChannel(std::int32_t output) : m_output(output) {}

    // A run's start: alarm off, no delay counted; the output's state unknown when
    // `unconfirmed` (the start's clear was not acknowledged).
    void Reset(bool unconfirmed);
    // The decided alarm, which the output follows.
    std::uint32_t Alarm() const { return m_state.alarm; }
    // Takes one reading's `condition` under the delays of `rules`; what it decided.
    MonitorAlarmStep Take(std::uint32_t condition, const MonitorAlarmRules& rules);
    // The module output that follows the alarm.
    std::int32_t Output() const { return m_output; }
    // Why the output is to be sent at `tick` (None: it is not), `confirmed` being the state
    // the module last accepted.
    MonitorOutputWhy OutputDue(std::uint32_t tick, std::uint32_t confirmed) const;
    // Takes the answer to the output command sent: `confirmed` takes the alarm only when the
    // module accepted it (MODULE_OK); otherwise the output's state is unknown.
    void OutputAnswered(ModuleStatus status, std::uint32_t& confirmed);
    // The module answers again after failed exchanges: send the output at the next chance.
    void MarkHealed() { m_outputState.healed = true; }

private:
    std::int32_t m_output;
    MonitorAlarmState m_state;
    MonitorOutputState m_outputState;
};

// Takes the temperature reading of `rec` (a failed read when not `readOk`) into `channel`
// against the record's maximum and `rules`, and says what it decided in `report`.
void MonitorTakeTemperature(CAlarmChannel& channel, const CMonitorRecord& rec, bool readOk,
                            const MonitorAlarmRules& rules, MonitorTickReport& report);
// Takes the free share of `rec` (a failed query when not `queryOk`) into `channel` against the
// record's minimum and `rules`, and says what it decided in `report`.
void MonitorTakeFreeShare(CAlarmChannel& channel, const CMonitorRecord& rec, bool queryOk,
                          const MonitorAlarmRules& rules, MonitorTickReport& report);
