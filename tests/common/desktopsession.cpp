#include "common/desktopsession.h"

#include "common/wait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cstdio>

namespace {

constexpr int READY_MS = 10000;

// Everything a user may talk to on the bus, and monitors allowed: a session bus of its own.
const char BUS_CONFIG[] =
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig>\n"
    "  <type>session</type>\n"
    "  <listen>unix:dir=%1</listen>\n"
    "  <auth>EXTERNAL</auth>\n"
    "  <policy context=\"default\">\n"
    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
    "    <allow eavesdrop=\"true\"/>\n"
    "    <allow own=\"*\"/>\n"
    "  </policy>\n"
    "</busconfig>\n";

// "string \"x\"", "uint32 7", "variant   byte 2": the value's text; "[" and "]" for arrays.
std::optional<QString> ValueOf(const QString& line) {
    static const QRegularExpression typed(QStringLiteral(
        R"(^(?:variant\s+)?(?:string|uint32|int32|byte|boolean|int64|uint64|double) (.*)$)"));
    if (line.startsWith(QLatin1String("array [")))
        return QStringLiteral("[");
    if (line == QLatin1String("]"))
        return QStringLiteral("]");
    const QRegularExpressionMatch m = typed.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    QString value = m.captured(1);
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        value = value.mid(1, value.size() - 2);
    return value;
}

QString Field(const QString& header, const char* name) {
    const QRegularExpression re(QStringLiteral("(?:^| |;)%1=([^ ;]+)").arg(QLatin1String(name)));
    return re.match(header).captured(1);
}

} // namespace

std::optional<CNotifyCall> NotifyCallOf(const CBusMessage& message) {
    if (message.kind != QLatin1String("method call") || message.member != QLatin1String("Notify"))
        return std::nullopt;
    const QStringList& v = message.values;
    CNotifyCall call;
    qsizetype i = 0;
    const auto next = [&v, &i] { return i < v.size() ? v[i++] : QString(); };
    call.appName = next();
    call.replacesId = next().toUInt();
    next(); // icon
    call.summary = next();
    call.body = next();
    // Any line may not have come yet: a call printed in part is no call so far.
    if (next() != QLatin1String("["))
        return std::nullopt;
    for (;;) {
        if (i >= v.size())
            return std::nullopt;
        const QString item = v[i++];
        if (item == QLatin1String("]"))
            break;
        call.actions << item;
    }
    if (next() != QLatin1String("["))
        return std::nullopt;
    for (;;) {
        if (i + 1 >= v.size())
            return std::nullopt;
        const QString key = v[i++];
        if (key == QLatin1String("]"))
            break;
        const QString value = v[i++];
        if (key == QLatin1String("urgency"))
            call.urgency = value.toInt();
    }
    if (i >= v.size())
        return std::nullopt;
    call.expireTimeout = next().toInt();
    return call;
}

QString MissingPrograms(const QStringList& programs) {
    QStringList missing;
    for (const QString& program : programs) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            missing << program;
    }
    return missing.join(QLatin1Char(' '));
}

CDesktopSession::CDesktopSession() = default;

CDesktopSession::~CDesktopSession() {
    // The clients before the servers they use.
    for (CChildProcess* child : {&m_tray, &m_notifications, &m_monitor, &m_bus, &m_xvfb}) {
        if (child->Running())
            child->Terminate(2000);
    }
}

bool CDesktopSession::StartDaemon(CChildProcess& child, const QString& program,
                                  const QStringList& args) {
    if (!child.Start(program, args, Environment())) {
        std::fprintf(stderr, "CDesktopSession: cannot start %s\n", qPrintable(program));
        return false;
    }
    return true;
}

bool CDesktopSession::StartDisplay() {
    // Xvfb picks a free display and tells its number on standard output.
    if (!StartDaemon(m_xvfb, QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                      QStringLiteral("0"), QStringLiteral("640x480x24"),
                      QStringLiteral("-nolisten"), QStringLiteral("tcp")}))
        return false;
    QString line;
    if (!m_xvfb.WaitForLine(QString(), READY_MS, &line) || line.trimmed().isEmpty()) {
        std::fprintf(stderr, "CDesktopSession: Xvfb gave no display\n%s\n",
                     qPrintable(m_xvfb.Tail()));
        return false;
    }
    m_display = QLatin1Char(':') + line.trimmed();
    return true;
}

bool CDesktopSession::StartBus() {
    QFile config(m_dir.filePath(QStringLiteral("session.conf")));
    if (!config.open(QIODevice::WriteOnly) ||
        config.write(QString::fromLatin1(BUS_CONFIG).arg(m_dir.path()).toUtf8()) < 0)
        return false;
    config.close();
    if (!StartDaemon(m_bus, QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--config-file=") + config.fileName(),
                      QStringLiteral("--nofork"), QStringLiteral("--print-address=1")}))
        return false;
    QString line;
    if (!m_bus.WaitForLine(QStringLiteral("unix:"), READY_MS, &line)) {
        std::fprintf(stderr, "CDesktopSession: no bus address\n%s\n", qPrintable(m_bus.Tail()));
        return false;
    }
    m_busAddress = line.trimmed();
    if (!StartDaemon(m_monitor, QStringLiteral("dbus-monitor"), {QStringLiteral("--session")}))
        return false;
    // Its own name's loss is the first thing it prints as a monitor.
    return WaitForMessage([](const CBusMessage& m) { return m.member == "NameLost"; }, READY_MS) >=
           0;
}

bool CDesktopSession::StartNotifications() {
    const std::size_t from = Messages().size();
    if (!StartDaemon(m_notifications, QStringLiteral("dunst"), {}))
        return false;
    const bool owned = WaitForMessage(
                           [](const CBusMessage& m) {
                               return m.member == "NameOwnerChanged" && !m.values.isEmpty() &&
                                      m.values[0] == "org.freedesktop.Notifications";
                           },
                           READY_MS, from) >= 0;
    if (!owned)
        std::fprintf(stderr, "CDesktopSession: dunst took no name\n%s\n",
                     qPrintable(m_notifications.Tail()));
    return owned;
}

bool CDesktopSession::StartTray() {
    if (!StartDaemon(m_tray, QStringLiteral("trayer"),
                     {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                      QStringLiteral("right"), QStringLiteral("--widthtype"),
                      QStringLiteral("pixel"), QStringLiteral("--width"), QStringLiteral("100"),
                      QStringLiteral("--heighttype"), QStringLiteral("pixel"),
                      QStringLiteral("--height"), QStringLiteral("32")}))
        return false;
    // The tray's selection is taken before its panel is mapped.
    for (QElapsedTimer t; !t.isValid() || t.elapsed() < READY_MS;) {
        if (!t.isValid())
            t.start();
        QString tree;
        if (Run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")},
                &tree) == 0 &&
            tree.contains(QLatin1String("(\"panel\" \"trayer\")")))
            return true;
        WaitUntil([] { return false; }, 50);
    }
    std::fprintf(stderr, "CDesktopSession: trayer showed no panel\n%s\n",
                 qPrintable(m_tray.Tail()));
    return false;
}

QProcessEnvironment CDesktopSession::Environment(const QProcessEnvironment& base) const {
    QProcessEnvironment env = base;
    if (!m_display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), m_display);
    else
        env.remove(QStringLiteral("DISPLAY"));
    // Without a bus of its own, one that is not there: libdbus would launch one on the display.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               m_busAddress.isEmpty() ? QStringLiteral("unix:path=") + m_dir.filePath("no-bus")
                                      : m_busAddress);
    // Nobody's own settings (dunst's, Qt's) and no desktop's tray protocol but the X one.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    return env;
}

std::vector<CBusMessage> CDesktopSession::Messages() {
    std::vector<CBusMessage> messages;
    static const QRegularExpression head(
        QStringLiteral("^(method call|method return|signal|error) time="));
    for (const QString& line : m_monitor.Lines()) {
        const QRegularExpressionMatch m = head.match(line);
        if (m.hasMatch()) {
            CBusMessage message;
            message.kind = m.captured(1);
            message.sender = Field(line, "sender");
            message.destination = Field(line, "destination");
            message.member = Field(line, "member");
            message.serial = Field(line, "serial").toUInt();
            message.replySerial = Field(line, "reply_serial").toUInt();
            messages.push_back(message);
        } else if (!messages.empty()) {
            if (const std::optional<QString> value = ValueOf(line.trimmed()))
                messages.back().values << *value;
        }
    }
    return messages;
}

int CDesktopSession::WaitForMessage(const std::function<bool(const CBusMessage&)>& match,
                                    int timeoutMs, std::size_t from, CBusMessage* found) {
    int index = -1;
    // Dispatches this thread's events meanwhile: the calls may be this process's own.
    WaitUntil(
        [&] {
            const std::vector<CBusMessage> messages = Messages();
            for (std::size_t i = from; i < messages.size(); ++i) {
                if (match(messages[i])) {
                    if (found != nullptr)
                        *found = messages[i];
                    index = static_cast<int>(i);
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return index;
}

QString CDesktopSession::WaitForReply(const CBusMessage& call, int timeoutMs) {
    CBusMessage reply;
    if (WaitForMessage(
            [&call](const CBusMessage& m) {
                return m.kind == "method return" && m.destination == call.sender &&
                       m.replySerial == call.serial && !m.values.isEmpty();
            },
            timeoutMs, 0, &reply) < 0)
        return {};
    return reply.values.value(0);
}

int CDesktopSession::Run(const QString& program, const QStringList& args, QString* out,
                         int timeoutMs) {
    CChildProcess child;
    if (!child.Start(program, args, Environment()))
        return CHILD_RUNNING;
    const int status = child.WaitForExit(timeoutMs);
    if (status == CHILD_RUNNING)
        child.Kill();
    if (out != nullptr)
        *out = child.Out();
    return status;
}

bool CDesktopSession::CloseWindow(const QString& id) {
    return Run(QStringLiteral("python3"), {QStringLiteral(NORVAK_CLOSE_WINDOW), id}) == 0;
}

bool CDesktopSession::Viewable(const QString& id) {
    QString info;
    return Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}, &info) == 0 &&
           info.contains(QLatin1String("Map State: IsViewable"));
}
