// Test fixture: a desktop of its own in a temporary folder: an X server (Xvfb) on a free
// display, a private session bus, a notification daemon (dunst), a tray host (trayer), and a
// monitor connection (dbus-monitor) whose lines show every call on the bus.
#pragma once

#include "common/childprocess.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// One message on the bus as dbus-monitor printed it.
struct CBusMessage {
    QString kind; // "method call", "method return", "signal", "error"
    QString sender;
    QString destination;
    QString member;
    std::uint32_t serial = 0;
    std::uint32_t replySerial = 0;
    // The arguments in order, each value as text; "[" and "]" around an array's items.
    QStringList values;
};

// A Notify call's arguments.
struct CNotifyCall {
    QString appName;
    std::uint32_t replacesId = 0;
    QString summary;
    QString body;
    QStringList actions;
    std::optional<int> urgency; // the "urgency" hint
    int expireTimeout = -1;
};

// The arguments of a Notify call, or nothing when `message` is not one.
std::optional<CNotifyCall> NotifyCallOf(const CBusMessage& message);

// The programs of `programs` that are not on PATH, joined by spaces.
QString MissingPrograms(const QStringList& programs);

// Skips the test when one of the programs is missing, or fails it in CI (CI set), where the
// packages must be there.
#define DESKTOP_REQUIRE_PROGRAMS(...)                                                              \
    do {                                                                                           \
        const QString missing_ = MissingPrograms({__VA_ARGS__});                                   \
        if (!missing_.isEmpty()) {                                                                 \
            if (qEnvironmentVariableIsSet("CI"))                                                   \
                FAIL() << "missing in CI: " << missing_.toStdString();                             \
            GTEST_SKIP() << "not installed: " << missing_.toStdString();                           \
        }                                                                                          \
    } while (0)

class CDesktopSession {
public:
    CDesktopSession();
    ~CDesktopSession(); // stops every program it started
    CDesktopSession(const CDesktopSession&) = delete;
    CDesktopSession& operator=(const CDesktopSession&) = delete;

    // Each starts one part and waits until it is ready; false with a line on standard error.
    bool StartDisplay();       // Xvfb on a free display
    bool StartBus();           // a session bus and a monitor of it
    bool StartNotifications(); // dunst; needs the display and the bus
    bool StartTray();          // trayer; needs the display

    // `base` with the display, the bus and a configuration folder of this session.
    QProcessEnvironment
    Environment(const QProcessEnvironment& base = QProcessEnvironment::systemEnvironment()) const;
    // The bus's address, empty before StartBus.
    QString BusAddress() const { return m_busAddress; }
    // The session's temporary folder.
    QString Folder() const { return m_dir.path(); }

    // Every message seen on the bus so far.
    std::vector<CBusMessage> Messages();
    // Waits until a message at index `from` or later satisfies `match`; its index, or -1 when
    // none came within timeoutMs.
    int WaitForMessage(const std::function<bool(const CBusMessage&)>& match, int timeoutMs,
                       std::size_t from = 0, CBusMessage* found = nullptr);
    // Waits for the reply to `call`; the reply's first value, empty when none came.
    QString WaitForReply(const CBusMessage& call, int timeoutMs);
    // Asks X window `id` to close, as a window manager's close box does; true when asked.
    bool CloseWindow(const QString& id);
    // True while X window `id` is mapped and viewable.
    bool Viewable(const QString& id);
    // Runs `program` with `args` in this session to its end; its exit status (or
    // CHILD_RUNNING when it was killed after timeoutMs), its standard output in *out.
    int Run(const QString& program, const QStringList& args, QString* out = nullptr,
            int timeoutMs = 5000);

private:
    bool StartDaemon(CChildProcess& child, const QString& program, const QStringList& args);

    QTemporaryDir m_dir;
    QString m_display;
    QString m_busAddress;
    CChildProcess m_xvfb;
    CChildProcess m_bus;
    CChildProcess m_monitor;
    CChildProcess m_notifications;
    CChildProcess m_tray;
};
