// The desktop notices against a real notification daemon (dunst) on a private session bus,
// the calls seen by a monitor of the bus: a change before Notify's reply still replaces, a
// close before it still closes, a notification the person closed is not replaced, the
// daemon's "Acknowledge" reaches the alarm it belongs to, and a bus without the service.
#include "app/notifier_dbus.h"
#include "common/desktopsession.h"
#include "common/wait.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

constexpr int BUS_MS = 5000;

CAlarmNotice Notice(std::size_t module, int alarm, MonitorAckState state) {
    return {module, alarm, state, "Module " + std::to_string(module + 1) + ": alarm",
            MonitorAckStateText(state)};
}

// The Notify calls from index `from` on, with each one's index.
std::vector<std::pair<int, CNotifyCall>> NotifyCalls(CDesktopSession& session, std::size_t from) {
    std::vector<std::pair<int, CNotifyCall>> calls;
    const std::vector<CBusMessage> messages = session.Messages();
    for (std::size_t i = from; i < messages.size(); ++i) {
        if (const std::optional<CNotifyCall> call = NotifyCallOf(messages[i]))
            calls.emplace_back(static_cast<int>(i), *call);
    }
    return calls;
}

// A daemon on its own bus and the notices on a connection of this process.
class DesktopNotices : public testing::Test {
protected:
    void SetUp() override {
        DESKTOP_REQUIRE_PROGRAMS("Xvfb", "dbus-daemon", "dbus-monitor", "dunst", "dunstctl");
        ASSERT_TRUE(m_session.StartDisplay());
        ASSERT_TRUE(m_session.StartBus());
    }
    void TearDown() override {
        m_notices.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("notices-test"));
    }
    // The notices over the session's bus, once they know whether the service is there.
    void Connect() {
        CDBusNotices::CHandlers handlers;
        handlers.acknowledge = [this](std::size_t module, int alarm) {
            m_acknowledged.emplace_back(module, alarm);
        };
        handlers.availability = [this](bool available) { m_available = available; };
        m_notices = std::make_unique<CDBusNotices>(
            QDBusConnection::connectToBus(m_session.BusAddress(), QStringLiteral("notices-test")),
            handlers);
        ASSERT_TRUE(WaitUntil([this] { return m_available.has_value(); }, BUS_MS));
    }
    // Waits for the Notify call number `n` (from 0) since `from`, and its reply's id.
    std::optional<std::pair<CNotifyCall, std::uint32_t>> NthNotify(std::size_t from,
                                                                   std::size_t n) {
        if (!WaitUntil([&] { return NotifyCalls(m_session, from).size() > n; }, BUS_MS))
            return std::nullopt;
        const auto [index, call] = NotifyCalls(m_session, from)[n];
        const QString id = m_session.WaitForReply(m_session.Messages()[index], BUS_MS);
        if (id.isEmpty())
            return std::nullopt;
        return std::make_pair(call, id.toUInt());
    }
    // Waits until the bus carried a CloseNotification of `id` after `from`.
    bool ClosedById(std::size_t from, std::uint32_t id) {
        return m_session.WaitForMessage(
                   [id](const CBusMessage& m) {
                       return m.member == "CloseNotification" && m.values.value(0).toUInt() == id;
                   },
                   BUS_MS, from) >= 0;
    }
    // Lets this process's connection take every signal the daemon sent so far: a call's reply
    // comes after them.
    void Settle() {
        QDBusConnection::connectToBus(m_session.BusAddress(), QStringLiteral("notices-test"))
            .call(QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
        QCoreApplication::processEvents();
    }

    CDesktopSession m_session;
    std::unique_ptr<CDBusNotices> m_notices;
    std::optional<bool> m_available;
    std::vector<std::pair<std::size_t, int>> m_acknowledged;
};

} // namespace

TEST_F(DesktopNotices, ChangesBeforeTheIdCameReplaceAndCloseThatNotification) {
    ASSERT_TRUE(m_session.StartNotifications());
    Connect();
    ASSERT_EQ(m_available, true);
    const std::size_t from = m_session.Messages().size();
    // No event loop runs between these: the second waits for the first's id.
    m_notices->Show(Notice(0, ALARM_VIEW_TEMPERATURE, MonitorAckState::Unacknowledged));
    m_notices->Show(Notice(0, ALARM_VIEW_TEMPERATURE, MonitorAckState::Acknowledged));
    const auto first = NthNotify(from, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->first.replacesId, 0u);
    EXPECT_EQ(first->first.urgency, 2);
    EXPECT_EQ(first->first.expireTimeout, 0);
    EXPECT_EQ(first->first.actions, QStringList({"acknowledge", "Acknowledge"}));
    const auto second = NthNotify(from, 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->first.replacesId, first->second);
    EXPECT_EQ(second->first.body.toStdString(), "alarm on, acknowledged");
    EXPECT_TRUE(second->first.actions.isEmpty()) << "nothing left to acknowledge";

    // A close before the id came closes by that id once it comes, and nothing is posted after.
    m_notices->Show(Notice(0, ALARM_VIEW_DISK, MonitorAckState::Unacknowledged));
    m_notices->Show(Notice(0, ALARM_VIEW_DISK, MonitorAckState::Acknowledged));
    m_notices->Close(0, ALARM_VIEW_DISK);
    const auto closed = NthNotify(from, 2);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->first.replacesId, 0u);
    EXPECT_TRUE(ClosedById(from, closed->second));
    Settle();
    EXPECT_EQ(NotifyCalls(m_session, from).size(), 3u);
}

TEST_F(DesktopNotices, TwoAlarmsTwoNotificationsAndTheActionAcknowledgesItsOwn) {
    ASSERT_TRUE(m_session.StartNotifications());
    Connect();
    const std::size_t from = m_session.Messages().size();
    m_notices->Show(Notice(0, ALARM_VIEW_TEMPERATURE, MonitorAckState::Unacknowledged));
    const auto temperature = NthNotify(from, 0);
    m_notices->Show(Notice(1, ALARM_VIEW_DISK, MonitorAckState::Unacknowledged));
    const auto disk = NthNotify(from, 1);
    ASSERT_TRUE(temperature && disk);
    EXPECT_NE(temperature->second, disk->second);
    EXPECT_EQ(disk->first.replacesId, 0u);

    // The daemon's own action on the notification it shows first.
    const std::size_t beforeAction = m_session.Messages().size();
    ASSERT_EQ(m_session.Run(QStringLiteral("dunstctl"), {QStringLiteral("action"), "0"}), 0);
    CBusMessage invoked;
    ASSERT_GE(
        m_session.WaitForMessage([](const CBusMessage& m) { return m.member == "ActionInvoked"; },
                                 BUS_MS, beforeAction, &invoked),
        0);
    EXPECT_EQ(invoked.values.value(1), QStringLiteral("acknowledge"));
    ASSERT_TRUE(WaitUntil([this] { return !m_acknowledged.empty(); }, BUS_MS));
    const std::pair<std::size_t, int> expected = invoked.values.value(0).toUInt() == disk->second
                                                     ? std::make_pair(1, ALARM_VIEW_DISK)
                                                     : std::make_pair(0, ALARM_VIEW_TEMPERATURE);
    EXPECT_EQ(m_acknowledged, std::vector({expected}));
}

TEST_F(DesktopNotices, ANotificationThePersonClosedIsPostedAnewOnlyAtTheNextChange) {
    ASSERT_TRUE(m_session.StartNotifications());
    Connect();
    const std::size_t from = m_session.Messages().size();
    m_notices->Show(Notice(0, ALARM_VIEW_TEMPERATURE, MonitorAckState::Unacknowledged));
    const auto shown = NthNotify(from, 0);
    ASSERT_TRUE(shown);
    const std::size_t beforeClose = m_session.Messages().size();
    ASSERT_EQ(m_session.Run(QStringLiteral("dunstctl"), {QStringLiteral("close")}), 0);
    ASSERT_GE(m_session.WaitForMessage(
                  [](const CBusMessage& m) { return m.member == "NotificationClosed"; }, BUS_MS,
                  beforeClose),
              0);
    Settle();
    m_notices->Show(Notice(0, ALARM_VIEW_TEMPERATURE, MonitorAckState::ReturnedUnacknowledged));
    const auto again = NthNotify(from, 1);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->first.replacesId, 0u) << "a new notification, not the closed one's id";
    // Over and acknowledged: closed without a word to a notification that is gone.
    m_notices->Close(0, ALARM_VIEW_TEMPERATURE);
    EXPECT_TRUE(ClosedById(from, again->second));
}

TEST_F(DesktopNotices, ABusWithoutTheServiceIsToldOnceAndTakesNoCalls) {
    Connect();
    EXPECT_EQ(m_available, false);
    const std::size_t from = m_session.Messages().size();
    m_notices->Show(Notice(0, ALARM_VIEW_TEMPERATURE, MonitorAckState::Unacknowledged));
    Settle();
    const std::vector<CBusMessage> messages = m_session.Messages();
    for (std::size_t i = from; i < messages.size(); ++i)
        EXPECT_NE(messages[i].destination, QStringLiteral("org.freedesktop.Notifications"));
}
