// The alarm marks within the dialog's template.
#include "app/alarmmarks.h"

#include <QApplication>
#include <QLineEdit>
#include <QVariant>

namespace {

const char ALARM_COLOUR[] = "#c62828";
const char QUIET_COLOUR[] = "#616161";
const char UNCONFIRMED_TEXT[] = "output not confirmed by the module";
const char READ_FAILED_TEXT[] = "read failed";

} // namespace

const char* AlarmMarkName(MonitorAckState state) {
    switch (state) {
    case MonitorAckState::Normal:
        break;
    case MonitorAckState::Unacknowledged:
        return "unacknowledged";
    case MonitorAckState::Acknowledged:
        return "acknowledged";
    case MonitorAckState::ReturnedUnacknowledged:
        return "returned";
    }
    return "";
}

QString AlarmMarkStyle(const CFieldMark& mark) {
    const bool shown = MonitorAckStateShown(mark.state);
    const bool dashed = mark.readFailed || mark.unconfirmed;
    if (!shown && !dashed)
        return {};
    // Not colour alone: a fill says "not acknowledged", bold says "on", dashes say "unsure".
    const bool filled = shown && mark.state != MonitorAckState::Acknowledged;
    QString style = QStringLiteral("QLineEdit { border: 2px %1 %2;")
                        .arg(QLatin1String(dashed ? "dashed" : "solid"),
                             QLatin1String(shown ? ALARM_COLOUR : QUIET_COLOUR));
    if (filled)
        style +=
            QStringLiteral(" background-color: %1; color: white;").arg(QLatin1String(ALARM_COLOUR));
    else if (shown)
        style += QStringLiteral(" color: %1;").arg(QLatin1String(ALARM_COLOUR));
    style += QStringLiteral(" }");
    return style;
}

QString AlarmMarkDescription(const CFieldMark& mark) {
    QString text = QString::fromLatin1(MonitorAckStateText(mark.state));
    if (mark.readFailed)
        text += QStringLiteral("; ") + QLatin1String(READ_FAILED_TEXT);
    if (mark.unconfirmed)
        text += QStringLiteral("; ") + QLatin1String(UNCONFIRMED_TEXT);
    return text;
}

void ApplyAlarmMark(QLineEdit& field, const CFieldMark& mark) {
    const QString style = AlarmMarkStyle(mark);
    // Setting an unchanged style sheet repolishes the field every tick.
    if (field.styleSheet() != style)
        field.setStyleSheet(style);
    const bool on = mark.state == MonitorAckState::Unacknowledged ||
                    mark.state == MonitorAckState::Acknowledged;
    if (field.font().bold() != on) {
        QFont font = field.font();
        font.setBold(on);
        field.setFont(font);
    }
    field.setProperty("alarmMark", QString::fromLatin1(AlarmMarkName(mark.state)));
    field.setProperty("readFailed", mark.readFailed);
    field.setProperty("outputUnconfirmed", mark.unconfirmed);
    const QString description = AlarmMarkDescription(mark);
    if (field.accessibleDescription() != description)
        field.setAccessibleDescription(description);
}

CAlarmMarks::CAlarmMarks(CAlarmView& view, QWidget& window) : m_view(view), m_window(window) {
    m_view.AddObserver(*this);
}

void CAlarmMarks::SetFields(QLineEdit* tempReading, QLineEdit* tempAlarm, QLineEdit* diskReading,
                            QLineEdit* diskAlarm) {
    m_reading[ALARM_VIEW_TEMPERATURE] = tempReading;
    m_alarm[ALARM_VIEW_TEMPERATURE] = tempAlarm;
    m_reading[ALARM_VIEW_DISK] = diskReading;
    m_alarm[ALARM_VIEW_DISK] = diskAlarm;
    Update();
}

void CAlarmMarks::SetShownModule(std::size_t index) {
    m_nShown = index;
    Update();
}

void CAlarmMarks::OnAlarmStateChanged(const CAlarmViewChange& change) {
    // A new alarm to see: the taskbar entry flashes until the window is looked at.
    if (change.after == MonitorAckState::Unacknowledged)
        QApplication::alert(&m_window);
}

void CAlarmMarks::OnModuleUpdated(std::size_t index) {
    if (index == m_nShown)
        Update();
}

void CAlarmMarks::OnModulesChanged() {
    Update();
}

void CAlarmMarks::Update() {
    if (m_nShown >= m_view.ModuleCount())
        return;
    const CAlarmViewModule& module = m_view.Module(m_nShown);
    for (int alarm = 0; alarm < ALARM_VIEW_ALARMS; ++alarm) {
        if (m_reading[alarm] == nullptr || m_alarm[alarm] == nullptr)
            continue;
        CFieldMark reading;
        reading.state = module.state[alarm];
        reading.readFailed = alarm == ALARM_VIEW_TEMPERATURE && module.hasReading && !module.readOk;
        ApplyAlarmMark(*m_reading[alarm], reading);
        CFieldMark output;
        output.state = module.state[alarm];
        output.unconfirmed = module.hasReading && module.alarm[alarm] != module.confirmed[alarm];
        ApplyAlarmMark(*m_alarm[alarm], output);
    }
}
