// What the person at the PC is shown of each module: its latest readings, whether it answers,
// and the person's state of each of its two alarms. The dialog's marks, the tray, the desktop
// notifications and the trend window's table all show this one view. It never decides an
// alarm: the readings' decided alarms come in, the outputs follow them elsewhere.
#pragma once

#include "monitor/ackstate.h"
#include "monitor/linerun.h"
#include "monitor/listener.h"
#include "monitor/record.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The two alarms of a module, as indexes of CAlarmViewModule's arrays.
constexpr int ALARM_VIEW_TEMPERATURE = 0;
constexpr int ALARM_VIEW_DISK = 1;
constexpr int ALARM_VIEW_ALARMS = 2;

// The worst that any module shows, in rising order of urgency.
enum class AlarmViewWorst {
    Normal,         // nothing to show
    Acknowledged,   // alarms on, every one acknowledged
    NotAnswering,   // a module's reads fail (its alarm is on too)
    Unacknowledged, // an alarm on or over that nobody has acknowledged
};

struct CAlarmViewModule {
    std::uint32_t address = 0;
    std::string name;        // empty when the settings give none
    bool hasReading = false; // a reading came in since the run started
    bool readOk = false;     // the last read succeeded (temperature is then valid)
    std::int32_t temperature = 0;
    ModuleStatus readStatus = MODULE_OK;
    bool diskOk = false; // the last free-space query succeeded (freePct is then valid)
    std::uint32_t freePct = 0;
    // The alarms as decided (what the outputs follow), and the outputs as the module accepted.
    std::uint32_t alarm[ALARM_VIEW_ALARMS] = {};
    std::uint32_t confirmed[ALARM_VIEW_ALARMS] = {};
    MonitorAckState state[ALARM_VIEW_ALARMS] = {};
    bool answering = true; // false once the line counts it as not answering, or a read failed
};

// A state that changed, and why: a reading or an acknowledgement.
struct CAlarmViewChange {
    std::size_t module = 0;
    int alarm = ALARM_VIEW_TEMPERATURE;
    MonitorAckState before = MonitorAckState::Normal;
    MonitorAckState after = MonitorAckState::Normal;
};

// Told of what changes in the view, on the monitor's thread.
class CAlarmViewObserver {
public:
    virtual ~CAlarmViewObserver() = default;
    // An alarm's state changed.
    virtual void OnAlarmStateChanged(const CAlarmViewChange& /*change*/) {}
    // Module `index`'s readings, answering or states changed; called after any state change.
    virtual void OnModuleUpdated(std::size_t /*index*/) {}
    // The list of modules was set anew: every index may name another module now.
    virtual void OnModulesChanged() {}
};

class CAlarmView {
public:
    // One module at address 1 with no name, until SetModules says otherwise.
    CAlarmView();

    // The modules shown, by address and name, every state normal; observers are kept.
    void SetModules(const std::vector<std::pair<std::uint32_t, std::string>>& modules);
    // A run's start: every reading forgotten; states that are shown stay until acknowledged.
    void StartRun();
    // Takes a tick of module `index` as the monitor's listeners get it.
    void TakeTick(std::size_t index, const CMonitorRecord& rec, const MonitorTickReport& report);
    // The line counts module `index` as answering or not.
    void SetAnswering(std::size_t index, bool answering);
    // Acknowledges every alarm shown; true when one was.
    bool AcknowledgeAll();
    // Acknowledges alarm `alarm` of module `index`; true when it was shown.
    bool Acknowledge(std::size_t index, int alarm);

    // The number of modules.
    std::size_t ModuleCount() const { return m_modules.size(); }
    // Module `index`.
    const CAlarmViewModule& Module(std::size_t index) const { return m_modules[index]; }
    // The worst that any module shows.
    AlarmViewWorst Worst() const;
    // True when an alarm is shown that nobody has acknowledged.
    bool HasUnacknowledged() const { return Worst() == AlarmViewWorst::Unacknowledged; }

    // Adds `observer`; it must outlive the view.
    void AddObserver(CAlarmViewObserver& observer);

private:
    // Moves alarm `alarm` of module `index` to `after`, telling the observers.
    void SetState(std::size_t index, int alarm, MonitorAckState after);
    void TellUpdated(std::size_t index);

    std::vector<CAlarmViewModule> m_modules;
    std::vector<CAlarmViewObserver*> m_observers;
};

// Feeds the dialog's run into a view: of one module into module 0, of several each into its
// own.
class CAlarmViewFeed : public CMonitorListener, public CLineListener {
public:
    // `view` must outlive the feed.
    explicit CAlarmViewFeed(CAlarmView& view) : m_view(view) {}

    // A new run; with one module, it takes the record's address (a new address starts its
    // states anew).
    void OnRunStarted(const CMonitorRecord& rec) override;
    // Module 0's tick.
    void OnTick(const CMonitorRecord& rec, const MonitorTickReport& report) override;
    // Module `index`'s tick on a line of several.
    void OnModuleTick(std::size_t index, const CMonitorRecord& rec,
                      const MonitorTickReport& report) override;
    // The line counts module `index` as answering or not.
    void OnModuleAnswering(std::size_t index, bool answering) override;

private:
    CAlarmView& m_view;
};

// "Module 5 (Kiln 2)", or "Module 5" without a name.
std::string AlarmViewModuleTitle(const CAlarmViewModule& module);
// "temperature" or "free disk space".
const char* AlarmViewAlarmName(int alarm);
// One line of a module's readings and alarms, for a tooltip or a screen reader:
// "Module 1: 35 C, 80 % free; temperature alarm on, not acknowledged".
std::string AlarmViewModuleLine(const CAlarmViewModule& module);
