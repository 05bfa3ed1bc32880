// The service's event log: one line per event on standard output, each with the journald
// priority prefix, so that journalctl -p can filter them.
#pragma once

#include "monitor/listener.h"
#include "service/logpriority.h"

#include <cstdint>
#include <functional>
#include <string>

// Tells the run's events as log lines: each alarm change at the tick it is decided, with its
// cause, and the module's answer to an output command when it is not the plain success. A
// fault that lasts logs its beginning and its end, never a line per tick.
class CEventLog : public CMonitorListener {
public:
    // Receives each line with its prefix and without the newline.
    using Sink = std::function<void(const std::string& line)>;

    // Lines go to `sink`; `logReadings` adds a line for every healthy reading.
    CEventLog(Sink sink, bool logReadings);

    void OnClearUnconfirmed(ModuleStatus status) override;
    void OnRunStarted(const CMonitorRecord& rec) override;
    void OnTick(const CMonitorRecord& rec, const MonitorTickReport& report) override;
    void OnRunStopped(const CMonitorRecord& rec) override;

    // Logs one line of the service's own (a stop signal, say).
    void Write(LogPriority priority, const std::string& text);
    // Puts `prefix` ("module 5 (Kiln 2): ") before the text of every later line.
    void SetPrefix(const std::string& prefix) { m_prefix = prefix; }
    // Tells that the module stopped answering (read at growing intervals now) or answers again.
    void LogAnswering(bool answering);

private:
    // How the temperature reads are going.
    enum class ReadState { Ok, Failing, DeviceGone };

    void LogRead(const CMonitorRecord& rec, ModuleStatus status);
    void LogTempAlarm(const CMonitorRecord& rec, const MonitorTickReport& report);
    void LogDiskAlarm(const CMonitorRecord& rec, const MonitorTickReport& report);
    // `state` is what the command asked for, `why` why it went out; `unconfirmed` is the
    // output's episode of commands the module did not confirm.
    void LogOutputCommand(int output, std::uint32_t state, MonitorOutputWhy why,
                          ModuleStatus status, bool& unconfirmed);

    Sink m_sink;
    bool m_bLogReadings;
    std::string m_prefix;
    std::string m_device;
    ReadState m_readState = ReadState::Ok;
    unsigned m_nFailedReads = 0;
    bool m_bTempOutputUnconfirmed = false;
    bool m_bDiskOutputUnconfirmed = false;
    bool m_bDiskQueryFailing = false;
    // The code of the start's clear answered but not confirmed, until the run started line.
    ModuleStatus m_clearStatus = MODULE_OK;
    // The alarms as the ticks decided them, whatever the module answered.
    std::uint32_t m_nTempAlarm = 0;
    std::uint32_t m_nDiskAlarm = 0;
    unsigned m_nTicks = 0;
};
