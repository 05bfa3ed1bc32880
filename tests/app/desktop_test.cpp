// norvak-monitor on a desktop of its own, as a child process against norvak-sim: its alarms
// through dunst on a private session bus (Notify, replaced, acknowledged from the daemon's
// action, closed), where they go without the service or the bus, and its icon in trayer's
// tray (embedded, its picture following the alarm, a click bringing back the dialog the close
// box hid, its menu's Exit ending the program).
#include "common/desktopsession.h"
#include "common/simprocess.h"
#include "common/wait.h"

#include <QImage>
#include <QPoint>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {

constexpr int BUS_MS = 5000;
constexpr int READING_MS = 5000; // the next reading after a control line, and its Notify
const QString READ = QStringLiteral("rx ~0175");

class DesktopProgram : public testing::Test {
protected:
    void SetUp() override {
        DESKTOP_REQUIRE_PROGRAMS("Xvfb", "dbus-daemon", "dbus-monitor", "dunst", "dunstctl",
                                 "trayer", "xwininfo", "xdotool", "import", "python3");
        ASSERT_TRUE(StartOnCom(m_sim, {QStringLiteral("--temp"), QStringLiteral("25")}));
    }

    // Starts norvak-monitor with `args` in the session, on `platform`; `env` over its own.
    void StartProgram(const QStringList& args, const QString& platform = "offscreen",
                      const QProcessEnvironment& base = {}) {
        QProcessEnvironment env = m_session.Environment(ComEnvironment(m_sim.LinkPath()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        for (const QString& key : base.keys())
            env.insert(key, base.value(key));
        ASSERT_TRUE(m_program.Start(QStringLiteral(NORVAK_MONITOR), args, env));
        ASSERT_TRUE(m_sim.WaitForLine(READ, READING_MS)) << m_program.Tail().toStdString();
    }
    // Sets the simulator's temperature.
    void Temperature(int celsius) {
        ASSERT_TRUE(m_sim.Control(QStringLiteral("temp %1").arg(celsius),
                                  QStringLiteral("temp %1").arg(celsius)));
    }
    // Waits for the next Notify since `*from` and the id its reply gave; moves *from past it.
    std::optional<std::pair<CNotifyCall, std::uint32_t>> NextNotify(std::size_t* from) {
        CBusMessage message;
        const int index = m_session.WaitForMessage(
            [](const CBusMessage& m) { return NotifyCallOf(m).has_value(); }, READING_MS, *from,
            &message);
        if (index < 0)
            return std::nullopt;
        *from = static_cast<std::size_t>(index) + 1;
        const QString id = m_session.WaitForReply(message, BUS_MS);
        if (id.isEmpty())
            return std::nullopt;
        return std::make_pair(*NotifyCallOf(message), id.toUInt());
    }
    // Waits for a CloseNotification of `id` since `from`.
    bool Closed(std::size_t from, std::uint32_t id) {
        return m_session.WaitForMessage(
                   [id](const CBusMessage& m) {
                       return m.member == "CloseNotification" && m.values.value(0).toUInt() == id;
                   },
                   READING_MS, from) >= 0;
    }
    // The daemon's action on the notification it shows on top.
    void InvokeAction() {
        ASSERT_EQ(m_session.Run(QStringLiteral("dunstctl"), {QStringLiteral("action"), "0"}), 0);
    }

    SimProcess m_sim;
    CDesktopSession m_session;
    CChildProcess m_program;
};

// The window id of our icon inside trayer's panel, or empty.
QString EmbeddedIcon(CDesktopSession& session) {
    QString tree;
    session.Run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")},
                &tree);
    const qsizetype panel = tree.indexOf(QLatin1String("(\"panel\" \"trayer\")"));
    if (panel < 0)
        return {};
    // Below the panel, deeper than the top level: the window the tray embedded.
    static const QRegularExpression icon(
        QStringLiteral(R"(\n {8,}(0x[0-9a-f]+) "norvak-monitor": \("norvak-monitor")"));
    const QRegularExpressionMatch m = icon.match(tree, panel);
    return m.hasMatch() ? m.captured(1) : QString();
}

// The picture of window `id` as the X server has it.
QImage Grab(CDesktopSession& session, const QString& id, const QString& name) {
    const QString path = session.Folder() + "/" + name + ".png";
    if (session.Run(QStringLiteral("import"), {QStringLiteral("-window"), id, path}) != 0)
        return {};
    return QImage(path).convertToFormat(QImage::Format_ARGB32);
}

// The id of the top-level window whose xwininfo line holds `name`, or empty.
QString TopLevel(CDesktopSession& session, const QString& name) {
    QString tree;
    session.Run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")},
                &tree);
    for (const QString& line : tree.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("     0x")) && line.contains(name))
            return line.trimmed().section(QLatin1Char(' '), 0, 0);
    }
    return {};
}

// The screen position of window `id`'s upper left corner.
QPoint IconCorner(CDesktopSession& session, const QString& id) {
    QString geometry;
    session.Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}, &geometry);
    static const QRegularExpression corner(
        QStringLiteral(R"(Absolute upper-left X:\s+(\d+)[\s\S]*Absolute upper-left Y:\s+(\d+))"));
    const QRegularExpressionMatch m = corner.match(geometry);
    return m.hasMatch() ? QPoint(m.captured(1).toInt(), m.captured(2).toInt()) : QPoint(-1, -1);
}

// Moves the pointer to `at` and clicks `button` there, as a person does; xdotool's status.
int Click(CDesktopSession& session, const QPoint& at, int button) {
    return session.Run(QStringLiteral("xdotool"),
                       {QStringLiteral("mousemove"), QString::number(at.x()),
                        QString::number(at.y()), QStringLiteral("click"), QString::number(button)});
}

int DifferentPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull())
        return -1;
    int differ = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y))
                ++differ;
        }
    }
    return differ;
}

} // namespace

TEST_F(DesktopProgram, AnAlarmIsNotifiedReplacedAcknowledgedFromTheDaemonAndClosed) {
    ASSERT_TRUE(m_session.StartDisplay());
    ASSERT_TRUE(m_session.StartBus());
    ASSERT_TRUE(m_session.StartNotifications());
    std::size_t from = m_session.Messages().size();
    StartProgram({QStringLiteral("--start")});

    // On, then over before anyone saw it: the same notification, replaced.
    Temperature(50);
    const auto on = NextNotify(&from);
    ASSERT_TRUE(on) << m_program.Tail().toStdString();
    EXPECT_EQ(on->first.appName.toStdString(), "norvak-monitor");
    EXPECT_EQ(on->first.replacesId, 0u);
    EXPECT_EQ(on->first.summary.toStdString(), "Module 1: temperature alarm");
    EXPECT_EQ(on->first.body.toStdString(), "alarm on, not acknowledged; 50 C");
    EXPECT_EQ(on->first.urgency, 2);
    EXPECT_EQ(on->first.expireTimeout, 0);
    EXPECT_EQ(on->first.actions, QStringList({"acknowledge", "Acknowledge"}));
    Temperature(25);
    const auto over = NextNotify(&from);
    ASSERT_TRUE(over);
    EXPECT_EQ(over->first.replacesId, on->second);
    EXPECT_EQ(over->first.body.toStdString(), "alarm over, not acknowledged; 25 C");
    // Acknowledged from the daemon: nothing left to show, so it is closed.
    InvokeAction();
    EXPECT_TRUE(Closed(from, on->second)) << m_program.Tail().toStdString();

    // A new alarm is a new notification; acknowledged while on, closed once over.
    Temperature(50);
    const auto again = NextNotify(&from);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->first.replacesId, 0u);
    EXPECT_NE(again->second, on->second);
    InvokeAction();
    const auto acknowledged = NextNotify(&from);
    ASSERT_TRUE(acknowledged);
    EXPECT_EQ(acknowledged->first.replacesId, again->second);
    EXPECT_EQ(acknowledged->first.body.toStdString(), "alarm on, acknowledged; 50 C");
    Temperature(25);
    EXPECT_TRUE(Closed(from, again->second));
    EXPECT_EQ(m_sim.Output(0), 0) << "the output followed the readings";
    // The desktop's service is used: nothing to say about it.
    EXPECT_FALSE(m_program.Err().contains(QLatin1String("norvak-monitor: ")))
        << m_program.Tail().toStdString();
}

TEST_F(DesktopProgram, WithoutTheServiceItSaysOnceWhereAlarmsGoAndRunsOn) {
    const struct {
        const char* name;
        bool bus;  // a session bus, with no notification service on it
        bool tray; // trayer on a display, the program on it
        const char* line;
    } cases[] = {
        {"no bus, no tray", false, false,
         "norvak-monitor: no session bus and no system tray: alarms are shown in the dialog "
         "only"},
        {"bus without the service, a tray", true, true,
         "norvak-monitor: no desktop notification service: alarms are announced in the tray's "
         "messages"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDesktopSession session;
        if (c.bus) {
            ASSERT_TRUE(session.StartBus());
        }
        if (c.tray) {
            ASSERT_TRUE(session.StartDisplay() && session.StartTray());
        }
        QProcessEnvironment env = session.Environment(ComEnvironment(m_sim.LinkPath()));
        env.insert("QT_QPA_PLATFORM", c.tray ? "xcb" : "offscreen");
        CChildProcess program;
        ASSERT_TRUE(program.Start(QStringLiteral(NORVAK_MONITOR),
                                  {QStringLiteral("--start"), QStringLiteral("--tray")}, env));
        ASSERT_TRUE(m_sim.WaitForLine(READ, READING_MS)) << program.Tail().toStdString();
        ASSERT_TRUE(program.WaitForErr(QString::fromLatin1(c.line), BUS_MS))
            << program.Tail().toStdString();
        // The run goes on, and the line came once.
        const int reads = m_sim.CountLines(READ);
        ASSERT_TRUE(WaitUntil([&] { return m_sim.CountLines(READ) > reads; }, READING_MS));
        EXPECT_EQ(program.Err().count(QString::fromLatin1(c.line)), 1);
        EXPECT_EQ(program.Err().contains(QLatin1String("no system tray: closing the window ends")),
                  !c.tray);
        EXPECT_EQ(program.Terminate(5000), 0);
    }
}

TEST_F(DesktopProgram, TheIconSitsInTheTrayFollowsTheAlarmBringsTheClosedDialogBackAndExits) {
    ASSERT_TRUE(m_session.StartDisplay());
    ASSERT_TRUE(m_session.StartTray());
    StartProgram({QStringLiteral("--start"), QStringLiteral("--tray")}, "xcb");
    QString icon;
    ASSERT_TRUE(WaitUntil([&] { return !(icon = EmbeddedIcon(m_session)).isEmpty(); }, BUS_MS))
        << m_program.Tail().toStdString();
    const QImage normal = Grab(m_session, icon, "normal");
    ASSERT_FALSE(normal.isNull());

    Temperature(50);
    ASSERT_TRUE(m_sim.WaitOutputs(1, 0, READING_MS));
    // The tray repaints the icon after the reading that raised the alarm.
    int differ = 0;
    EXPECT_TRUE(WaitUntil(
        [&] { return (differ = DifferentPixels(normal, Grab(m_session, icon, "alarm"))) > 20; },
        BUS_MS))
        << differ << " pixels differ";

    // The close box hides the dialog; the run goes on; a click on the icon brings it back.
    const QString dialog = TopLevel(m_session, QStringLiteral("\"Norvak MFC demo\""));
    ASSERT_FALSE(dialog.isEmpty());
    ASSERT_TRUE(m_session.CloseWindow(dialog));
    ASSERT_TRUE(WaitUntil([&] { return !m_session.Viewable(dialog); }, BUS_MS));
    const int reads = m_sim.CountLines(READ);
    ASSERT_TRUE(WaitUntil([&] { return m_sim.CountLines(READ) > reads; }, READING_MS));
    EXPECT_TRUE(m_program.Running());
    const QPoint at = IconCorner(m_session, icon) + QPoint(8, 8);
    ASSERT_EQ(Click(m_session, at, 1), 0);
    EXPECT_TRUE(WaitUntil([&] { return m_session.Viewable(dialog); }, BUS_MS));

    // A right click on the icon, and Exit, the menu's last entry, from the keyboard.
    ASSERT_EQ(Click(m_session, at, 3), 0);
    // The menu's window appears beside the icon: a window of ours at the top level, taller than
    // a tooltip's line.
    static const QRegularExpression menu(QStringLiteral(
        R"(\n {5}0x[0-9a-f]+ "norvak-monitor": \("norvak-monitor" "norvak-monitor"\)\s+\d+x(\d+))"));
    ASSERT_TRUE(WaitUntil(
        [&] {
            QString tree;
            m_session.Run("xwininfo", {"-root", "-tree"}, &tree);
            for (QRegularExpressionMatchIterator it = menu.globalMatch(tree); it.hasNext();) {
                if (it.next().captured(1).toInt() > 40)
                    return true;
            }
            return false;
        },
        BUS_MS))
        << "no menu";
    ASSERT_EQ(m_session.Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Up"),
                                                        QStringLiteral("Return")}),
              0);
    // As the dialog's Exit during a run: stopped first, then the end.
    EXPECT_EQ(m_program.WaitForExit(10000), 0) << m_program.Tail().toStdString();
}
