// The alarm marks within the dialog's template: the reading and alarm fields of each alarm are
// drawn and described by the person's state of that alarm, their texts left as the record's.
#pragma once

#include "app/alarmview.h"

#include <QString>

class QLineEdit;
class QWidget;

// What one field is marked with.
struct CFieldMark {
    MonitorAckState state = MonitorAckState::Normal;
    bool readFailed = false;  // the temperature reading, after a failed read
    bool unconfirmed = false; // an alarm field whose output the module has not confirmed
};

// The mark's name in the field's "alarmMark" property: "", "unacknowledged", "acknowledged" or
// "returned".
const char* AlarmMarkName(MonitorAckState state);
// The field's style for `mark`: a fill while not acknowledged, bold text while on, a frame
// while shown, dashed for a failed read or an unconfirmed output; none when nothing is marked.
QString AlarmMarkStyle(const CFieldMark& mark);
// What a screen reader says of `mark`: "alarm on, not acknowledged", with "read failed" or
// "output not confirmed by the module" after it when they hold.
QString AlarmMarkDescription(const CFieldMark& mark);
// Marks `field` by `mark`: style, font weight, the properties "alarmMark", "readFailed" and
// "outputUnconfirmed", and its accessible description; its text and name stay as they are.
void ApplyAlarmMark(QLineEdit& field, const CFieldMark& mark);

// Keeps the marks of the four fields to the module they show, and has the window's taskbar
// entry ask for attention when an alarm of any module goes on.
class CAlarmMarks : public CAlarmViewObserver {
public:
    // Observes `view`, which must outlive the marks; `window` is the one that asks for attention.
    CAlarmMarks(CAlarmView& view, QWidget& window);

    // The reading and the alarm field of each alarm (ALARM_VIEW_TEMPERATURE, ALARM_VIEW_DISK);
    // marks them as the view stands.
    void SetFields(QLineEdit* tempReading, QLineEdit* tempAlarm, QLineEdit* diskReading,
                   QLineEdit* diskAlarm);

    // The fields show module `index` of the view from now on.
    void SetShownModule(std::size_t index);

    void OnAlarmStateChanged(const CAlarmViewChange& change) override;
    void OnModuleUpdated(std::size_t index) override;
    void OnModulesChanged() override;

private:
    // Marks the four fields from the module they show.
    void Update();

    CAlarmView& m_view;
    QWidget& m_window;
    QLineEdit* m_reading[ALARM_VIEW_ALARMS] = {};
    QLineEdit* m_alarm[ALARM_VIEW_ALARMS] = {};
    std::size_t m_nShown = 0;
};
