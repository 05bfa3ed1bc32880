// The alarms announced to the person at the PC: one notice per alarm of a module, shown anew
// as its state changes and closed once it is acknowledged and over. Where the notices go (the
// desktop's notification service, the tray's messages) is a sink's business.
#pragma once

#include "app/alarmview.h"

#include <cstddef>
#include <string>

// One alarm's notice: which alarm, its state now, and its words.
struct CAlarmNotice {
    std::size_t module = 0;
    int alarm = ALARM_VIEW_TEMPERATURE;
    MonitorAckState state = MonitorAckState::Normal;
    std::string summary; // "Module 1: temperature alarm"
    std::string body;    // "alarm on, not acknowledged; 45 C"
};

// Where notices are shown.
class CNoticeSink {
public:
    virtual ~CNoticeSink() = default;
    // Shows `notice`, in place of that alarm's earlier notice when it is still shown.
    virtual void Show(const CAlarmNotice& notice) = 0;
    // Closes the notice of alarm `alarm` of module `module`, if one is shown.
    virtual void Close(std::size_t module, int alarm) = 0;
    // Closes every notice: the modules' indexes name other modules now.
    virtual void CloseAll() = 0;
};

// "Module 1: temperature alarm", "Module 2 (Kiln): free disk space alarm".
std::string AlarmNoticeSummary(const CAlarmViewModule& module, int alarm);
// The alarm's state and its reading: "alarm on, not acknowledged; 45 C".
std::string AlarmNoticeBody(const CAlarmViewModule& module, int alarm);
// The notice of alarm `alarm` of module `index` of `view` as it stands.
CAlarmNotice AlarmNoticeOf(const CAlarmView& view, std::size_t index, int alarm);

// Tells a sink of every change of an alarm's state in a view.
class CAlarmNotifier : public CAlarmViewObserver {
public:
    // `view` and `sink` must outlive the notifier; it adds itself to the view's observers.
    CAlarmNotifier(CAlarmView& view, CNoticeSink& sink);

    // Sends the notices to `sink` from now on; the alarms shown now are shown there too.
    void SetSink(CNoticeSink& sink);

    void OnAlarmStateChanged(const CAlarmViewChange& change) override;
    void OnModulesChanged() override;

private:
    CAlarmView& m_view;
    CNoticeSink* m_pSink;
};
