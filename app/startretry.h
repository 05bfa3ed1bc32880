// With --start: a start that fails is shown without blocking, and tried again every few seconds
// until a run starts (an adapter plugged in after log-in), while the stop signals still end the
// program at any moment.
#pragma once

#include "monitor/listener.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <string>

class QMessageBox;
class QWidget;

// The pause between two tries of a start.
constexpr int START_RETRY_MS = 5000;

class CStartRetry : public QObject, public CMonitorListener {
public:
    // Boxes are owned by `owner`; `press` presses Active as a click would, when it can.
    CStartRetry(QWidget& owner, std::function<void()> press);

    // From now until a run starts, start errors are shown by ShowError and tried again.
    void Begin() { m_bOn = true; }
    // True while starts are tried again.
    bool IsOn() const { return m_bOn; }
    // Shows `text` in one box that does not block; a new text replaces the open one's, and a
    // box the user closed opens again only for a new text.
    void ShowError(const std::string& text);
    // The box shown, or null.
    QMessageBox* Box() const;

    void OnRunStarted(const CMonitorRecord& rec) override;
    void OnStartFailed(ModuleStatus status, const std::string& message) override;

private:
    QWidget& m_owner;
    std::function<void()> m_press;
    bool m_bOn = false;
    QTimer m_timer;
    QPointer<QMessageBox> m_pBox;
    std::string m_lastText;
};
