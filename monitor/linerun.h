// A run of one line: one port opened once, every module on it read in turn, one exchange at a
// time, each alarm's output sent as soon as it is decided. No window, no globals: the programs
// drive it from a timer and hear from it through listeners, per module.
#pragma once

#include "module/link.h"
#include "monitor/alarmchannel.h"
#include "monitor/diskquery.h"
#include "monitor/listener.h"
#include "monitor/modulesettings.h"
#include "monitor/record.h"

#include <cstdint>
#include <vector>

// The period the programs tick the run at: one reading of every answering module.
constexpr unsigned LINE_PERIOD_MS = 1000;
// Failed reads in a row after which a module counts as not answering.
constexpr std::uint32_t LINE_NOT_ANSWERING_AFTER = 3;
// A module that does not answer is tried again after this, doubling up to the longest.
constexpr std::uint64_t LINE_RETRY_FIRST_MS = 2000;
constexpr std::uint64_t LINE_RETRY_LONGEST_MS = 30000;

// Receives the run's events per module; every call happens on the run's thread.
class CLineListener {
public:
    virtual ~CLineListener() = default;

    // Module `index` (of the settings' list) was read: its record and what the read decided.
    virtual void OnModuleTick(std::size_t /*index*/, const CMonitorRecord& /*rec*/,
                              const MonitorTickReport& /*report*/) {}
    // Module `index` stopped answering (`answering` false) or answers again.
    virtual void OnModuleAnswering(std::size_t /*index*/, bool /*answering*/) {}
};

class CLineRun {
public:
    // The disk must outlive the run.
    explicit CLineRun(CMonitorDiskQuery& disk);

    // Opens the port and clears every module's outputs (Open, then ClearAll). A failed open is
    // the run's error and starts nothing. Every module is read whatever its clear got (see
    // ClearStatus); one whose clear was not confirmed has both outputs sent at its first read.
    ModuleStatus Start(const MonitorLineSettings& settings);
    // Opens the port for `settings`' modules; MODULE_ERR_ADDRESS, opening nothing, when an
    // address is outside 1..255.
    ModuleStatus Open(const MonitorLineSettings& settings);
    // Switches every module's outputs off; true when at least one module answered.
    bool ClearAll();
    // One period at `nowMs`: the free space once, then every module that answers read in turn,
    // then at most one that has been failing (the one waiting longest). A module counts as not
    // answering, tried at growing intervals, only on a line with others.
    void Tick(std::uint64_t nowMs);
    // Closes the port; the outputs stay as they are.
    void Stop();

    // Adds `listener`; it must outlive the run.
    void AddListener(CLineListener& listener);
    // The record of module `index`, as its last read left it.
    const CMonitorRecord& Record(std::size_t index) const { return m_modules[index].rec; }
    // What module `index`'s clear at the start got: MODULE_OK when it was confirmed.
    ModuleStatus ClearStatus(std::size_t index) const { return m_modules[index].clearStatus; }
    // The modules on the line, in their order.
    std::size_t ModuleCount() const { return m_modules.size(); }
    // The settings module `index` runs with.
    const MonitorModuleSettings& Settings(std::size_t index) const {
        return m_modules[index].settings;
    }
    // Module `index` compares its readings with `maxTemp` and `minFreePct` from its next read.
    void SetLimits(std::size_t index, std::uint32_t maxTemp, std::uint32_t minFreePct);
    // Exchanges the last Tick made, reads and output commands together.
    std::uint32_t LastTickExchanges() const { return m_nTickExchanges; }
    // True while module `index` answers.
    bool Answering(std::size_t index) const { return m_modules[index].answering; }

private:
    struct CModuleRun {
        MonitorModuleSettings settings;
        ModuleLink link;
        CMonitorRecord rec;
        CAlarmChannel temp{0};
        CAlarmChannel disk{1};
        ModuleStatus clearStatus = 0;
        std::uint32_t ticks = 0; // its reads, for the outputs' refresh rhythm
        std::uint32_t failedInARow = 0;
        bool answering = true;
        std::uint64_t retryAfterMs = 0; // while not answering: the wait before the next try
        std::uint64_t nextTryMs = 0;    // while not answering: when it is tried again
        std::uint64_t lastReadMs = 0;   // when it was last read
        bool clearFailed = false;       // nothing answered its clear, and no read since
    };

    // Reads module `index`, decides its alarms and sends its outputs.
    void TickModule(std::size_t index, bool diskOk, std::uint32_t freePct, std::uint64_t nowMs);
    // Counts the read's status into the module's schedule, telling the listeners of a change.
    void Schedule(std::size_t index, ModuleStatus status, std::uint64_t nowMs);
    // Sends `channel`'s alarm when due; `confirmed` takes it once the module accepts it.
    MonitorOutputWhy SendOutput(CModuleRun& m, CAlarmChannel& channel, std::uint32_t& confirmed,
                                ModuleStatus& status);

    CMonitorDiskQuery& m_disk;
    std::uint8_t m_port = 0;
    std::vector<CModuleRun> m_modules;
    std::vector<CLineListener*> m_listeners;
    std::uint32_t m_nTickExchanges = 0;
};
