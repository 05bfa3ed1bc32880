// Notices through the desktop's notification service.
#include "app/notifier_dbus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace {

const char SERVICE[] = "org.freedesktop.Notifications";
const char PATH[] = "/org/freedesktop/Notifications";
const char INTERFACE[] = "org.freedesktop.Notifications";
const char ACK_ACTION[] = "acknowledge";
constexpr unsigned char URGENCY_CRITICAL = 2;
constexpr int NEVER_EXPIRES = 0;

QDBusMessage ServiceCall(const char* method) {
    return QDBusMessage::createMethodCall(QString::fromLatin1(SERVICE), QString::fromLatin1(PATH),
                                          QString::fromLatin1(INTERFACE),
                                          QString::fromLatin1(method));
}

QDBusMessage BusCall(const char* method) {
    return QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QString::fromLatin1(method));
}

// A notice the person can still acknowledge offers the action.
bool Acknowledgeable(MonitorAckState state) {
    return state == MonitorAckState::Unacknowledged ||
           state == MonitorAckState::ReturnedUnacknowledged;
}

} // namespace

CDBusNotices::CDBusNotices(const QDBusConnection& bus, CHandlers handlers)
    : m_bus(bus), m_handlers(std::move(handlers)) {
    if (!m_bus.isConnected()) {
        m_available = false;
        return;
    }
    // No service name: Qt would ask the bus for its owner and wait for the answer. The daemon
    // sends these signals to us alone, and an id that is not ours is ignored.
    m_bus.connect(QString(), QString::fromLatin1(PATH), QString::fromLatin1(INTERFACE),
                  QStringLiteral("ActionInvoked"), this, SLOT(OnActionInvoked(uint, QString)));
    m_bus.connect(QString(), QString::fromLatin1(PATH), QString::fromLatin1(INTERFACE),
                  QStringLiteral("NotificationClosed"), this,
                  SLOT(OnNotificationClosed(uint, uint)));
    AskAvailable();
}

void CDBusNotices::AskAvailable() {
    QDBusMessage hasOwner = BusCall("NameHasOwner");
    hasOwner << QString::fromLatin1(SERVICE);
    m_answersDue = 2;
    auto* ownerWatch = new QDBusPendingCallWatcher(m_bus.asyncCall(hasOwner), this);
    connect(ownerWatch, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* watch) {
                const QDBusPendingReply<bool> reply = *watch;
                m_owned = reply.isValid() && reply.value();
                watch->deleteLater();
                TakeAvailable(m_owned, m_activatable);
            });
    auto* activatableWatch =
        new QDBusPendingCallWatcher(m_bus.asyncCall(BusCall("ListActivatableNames")), this);
    connect(activatableWatch, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* watch) {
                const QDBusPendingReply<QStringList> reply = *watch;
                m_activatable =
                    reply.isValid() && reply.value().contains(QString::fromLatin1(SERVICE));
                watch->deleteLater();
                TakeAvailable(m_owned, m_activatable);
            });
}

void CDBusNotices::TakeAvailable(bool owned, bool activatable) {
    if (--m_answersDue > 0)
        return;
    m_available = owned || activatable;
    if (m_handlers.availability)
        m_handlers.availability(*m_available);
    if (!*m_available) {
        m_waiting.clear();
        return;
    }
    const std::map<CKey, CAlarmNotice> waiting = std::move(m_waiting);
    m_waiting.clear();
    for (const auto& [key, notice] : waiting)
        Show(notice);
}

void CDBusNotices::Show(const CAlarmNotice& notice) {
    const CKey key{notice.module, notice.alarm};
    if (!m_available.has_value()) {
        m_waiting[key] = notice;
        return;
    }
    if (!*m_available)
        return;
    CEntry& entry = m_entries[key];
    if (entry.posting) {
        // Replacing needs the id the service has not given yet.
        entry.queued = notice;
        entry.closeQueued = false;
        return;
    }
    Post(key, entry, notice);
}

void CDBusNotices::Post(const CKey& key, CEntry& entry, const CAlarmNotice& notice) {
    QStringList actions;
    if (Acknowledgeable(notice.state))
        actions << QString::fromLatin1(ACK_ACTION) << QStringLiteral("Acknowledge");
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(URGENCY_CRITICAL));
    QDBusMessage call = ServiceCall("Notify");
    call << QStringLiteral("norvak-monitor") << entry.id << QString()
         << QString::fromStdString(notice.summary) << QString::fromStdString(notice.body) << actions
         << hints << NEVER_EXPIRES;
    entry.posting = true;
    auto* watch = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watch, &QDBusPendingCallWatcher::finished, this,
            [this, key](QDBusPendingCallWatcher* w) { TakeId(key, w); });
}

void CDBusNotices::TakeId(const CKey& key, QDBusPendingCallWatcher* watcher) {
    watcher->deleteLater();
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    CEntry& entry = it->second;
    const QDBusPendingReply<uint> reply = *watcher;
    entry.posting = false;
    if (reply.isValid())
        entry.id = reply.value();
    if (entry.closeQueued) {
        SendClose(entry.id);
        m_entries.erase(it);
    } else if (entry.queued) {
        const CAlarmNotice next = *entry.queued;
        entry.queued.reset();
        Post(key, entry, next);
    }
}

void CDBusNotices::Close(std::size_t module, int alarm) {
    const CKey key{module, alarm};
    m_waiting.erase(key);
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    if (it->second.posting) {
        it->second.queued.reset();
        it->second.closeQueued = true;
        return;
    }
    SendClose(it->second.id);
    m_entries.erase(it);
}

void CDBusNotices::CloseAll() {
    m_waiting.clear();
    std::vector<CKey> keys;
    for (const auto& [key, entry] : m_entries)
        keys.push_back(key);
    for (const CKey& key : keys)
        Close(key.first, key.second);
}

void CDBusNotices::SendClose(std::uint32_t id) {
    if (id == 0)
        return;
    QDBusMessage call = ServiceCall("CloseNotification");
    call << id;
    m_bus.asyncCall(call);
}

const CDBusNotices::CKey* CDBusNotices::KeyOf(std::uint32_t id) const {
    for (const auto& [key, entry] : m_entries) {
        if (id != 0 && entry.id == id)
            return &key;
    }
    return nullptr;
}

void CDBusNotices::OnActionInvoked(uint id, const QString& actionKey) {
    const CKey* key = KeyOf(id);
    if (key == nullptr || actionKey != QString::fromLatin1(ACK_ACTION) || !m_handlers.acknowledge)
        return;
    const CKey alarm = *key;
    m_handlers.acknowledge(alarm.first, alarm.second);
}

void CDBusNotices::OnNotificationClosed(uint id, uint /*reason*/) {
    const CKey* key = KeyOf(id);
    if (key == nullptr)
        return;
    const auto it = m_entries.find(*key);
    // A notice on its way replaces the closed one: the new state is news.
    if (it->second.posting)
        return;
    // Gone from the screen: the next state change posts a new one.
    m_entries.erase(it);
}
