// Notices through the desktop's notification service (org.freedesktop.Notifications on the
// session bus), Linux only. Every call is asynchronous: the dialog never waits on the bus.
#pragma once

#include "app/notifier.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

class QDBusPendingCallWatcher;

class CDBusNotices : public QObject, public CNoticeSink {
    Q_OBJECT
public:
    // What the service's answers lead to: the person pressed "Acknowledge" on alarm `alarm` of
    // module `module`; the service is there (true) or not (false), told once.
    struct CHandlers {
        std::function<void(std::size_t module, int alarm)> acknowledge;
        std::function<void(bool available)> availability;
    };

    // Uses `bus`; asks whether the service is there (an owner, or activatable) without waiting,
    // and queues notices until the answer.
    CDBusNotices(const QDBusConnection& bus, CHandlers handlers);

    void Show(const CAlarmNotice& notice) override;
    void Close(std::size_t module, int alarm) override;
    void CloseAll() override;

private slots:
    void OnActionInvoked(uint id, const QString& actionKey);
    void OnNotificationClosed(uint id, uint reason);

private:
    using CKey = std::pair<std::size_t, int>;
    // One alarm's notification: its id once the service gave it, and what waits for that id.
    struct CEntry {
        std::uint32_t id = 0;
        bool posting = false; // a Notify is on its way; its reply brings the id
        std::optional<CAlarmNotice> queued;
        bool closeQueued = false;
    };

    void AskAvailable();
    void TakeAvailable(bool owned, bool activatable);
    void Post(const CKey& key, CEntry& entry, const CAlarmNotice& notice);
    void TakeId(const CKey& key, QDBusPendingCallWatcher* watcher);
    void SendClose(std::uint32_t id);
    const CKey* KeyOf(std::uint32_t id) const;

    QDBusConnection m_bus;
    CHandlers m_handlers;
    std::optional<bool> m_available; // unknown until the bus answered
    int m_answersDue = 0;
    bool m_owned = false;
    bool m_activatable = false;
    std::map<CKey, CEntry> m_entries;
    std::map<CKey, CAlarmNotice> m_waiting; // before the availability is known
};
