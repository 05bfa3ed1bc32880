#include "simprocess.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>

#include <cstdio>

namespace {

constexpr int QUIT_WAIT_MS = 3000;
// A session bus that is not there.
constexpr char NO_BUS[] = "unix:path=/nonexistent/norvak-tests-no-bus";

// Output state of `channel` as the log lines show it (0 before any change).
int OutputOf(const std::vector<QString>& lines, int channel) {
    // The space after the number keeps channel 1 from matching "out 10 ". The search runs from the
    // newest line back, so with "out 1 1" followed by "out 1 0" the answer is 0.
    const QString prefix = QString("out %1 ").arg(channel);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (it->startsWith(prefix))
            return it->mid(prefix.size()).toInt();
    }
    return 0;
}

} // namespace

SimProcess::SimProcess() {
    m_link = m_dir.path() + "/com";
}

SimProcess::~SimProcess() {
    Stop();
    // A program a test killed leaves its lock of this link behind; the next open takes it over,
    // but nothing else removes it once the link's folder is gone.
    if (!m_link.isEmpty()) {
        for (const QString& file : SerialLockFiles(m_link))
            QFile::remove(file);
    }
}

bool SimProcess::Start(const QStringList& args, int timeoutMs) {
    Stop();
    const QString program = qEnvironmentVariable("NORVAK_SIM");
    if (program.isEmpty()) {
        std::fprintf(stderr, "SimProcess: NORVAK_SIM is not set\n");
        return false;
    }
    if (!m_dir.isValid()) {
        std::fprintf(stderr, "SimProcess: no temporary directory\n");
        return false;
    }
    // Its diagnostics (a sanitizer's too) stay on the test's standard error.
    if (!m_child.Start(program, QStringList{"--link", m_link} + args,
                       QProcessEnvironment::systemEnvironment(), {.errors = CChildErrors::Inherit}))
        return false;
    // This wait takes the "ready" line, so a later WaitForLine for the same prefix sees only a
    // newer one. On a timeout the child is left running until Stop, which the destructor and the
    // next Start both call.
    return WaitForLine("ready ", timeoutMs);
}

QString SimProcess::LinkPath() const {
    return m_link;
}

QString SimProcess::PtsName() {
    const QStringList lines = m_child.Lines();
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        // Everything from the third space-separated field on: "ready a /dev/pts/3" gives
        // "/dev/pts/3".
        if (it->startsWith("ready "))
            return it->section(' ', 2);
    }
    return {};
}

void SimProcess::Send(const QString& controlLine) {
    m_child.Send(controlLine);
}

bool SimProcess::Control(const QString& controlLine, const QString& logged, int timeoutMs) {
    // An earlier line with the same start that no wait has returned yet would satisfy the wait
    // below at once, so choose a `logged` that is specific or take the old lines first.
    Send(controlLine);
    return WaitForLine(logged, timeoutMs);
}

bool SimProcess::WaitForLine(const QString& prefix, int timeoutMs, QString* line) {
    return m_child.WaitForLine(prefix, timeoutMs, line);
}

QStringList SimProcess::Lines() {
    return m_child.Lines();
}

int SimProcess::CountLines(const QString& prefix) {
    return m_child.CountLines(prefix);
}

int SimProcess::Output(int channel) {
    int state = 0;
    // Used for its access to the lines under the fixture's lock, not to wait: the callback accepts
    // whatever is there and the timeout is 0.
    m_child.WaitForLines(
        [&](const std::vector<QString>& lines) {
            state = OutputOf(lines, channel);
            return true;
        },
        0);
    return state;
}

bool SimProcess::WaitOutputs(int out0, int out1, int timeoutMs) {
    // Once the log has ended the outputs cannot change any more.
    return m_child.WaitForLines(
        [&](const std::vector<QString>& lines) {
            // Compares the latest states, not new lines, so it holds at once when the outputs are
            // already as asked; 0 and 0 hold before any change is logged.
            return OutputOf(lines, 0) == out0 && OutputOf(lines, 1) == out1;
        },
        timeoutMs);
}

QString SimProcess::Tail(int n) {
    const QStringList lines = m_child.Lines();
    QString text;
    // With 5 lines and n = 20 the start would be -15; the maximum makes it 0.
    for (qsizetype i = std::max<qsizetype>(lines.size() - n, 0); i < lines.size(); ++i)
        text += "  sim: " + lines[i] + "\n";
    return text;
}

void SimProcess::CloseStdin() {
    m_child.CloseStdin();
}

bool SimProcess::Running() {
    return m_child.Running();
}

int SimProcess::WaitForExit(int timeoutMs) {
    return m_child.WaitForExit(timeoutMs);
}

void SimProcess::Stop() {
    if (m_child.Running()) {
        Send("quit");
        // The kill comes only after the simulator has had its time to act on "quit" and exit by
        // itself.
        if (m_child.WaitForExit(QUIT_WAIT_MS) == CHILD_RUNNING)
            m_child.Kill();
    }
    m_child.CloseStdin();
}

QProcessEnvironment ComEnvironment(const QString& device) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& key : env.keys()) {
        if (key.startsWith(QLatin1String("NORVAK_COM")))
            env.remove(key);
    }
    env.insert(QStringLiteral("NORVAK_COM1"), device);
    // The dialog needs no display (the service ignores it).
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Nor the desktop's notifications: a test's alarms never pop up on the developer's desktop.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(NO_BUS));
    return env;
}

::testing::AssertionResult StartOnCom(SimProcess& sim, const QStringList& args, int port) {
    if (qEnvironmentVariable("NORVAK_SIM").isEmpty())
        return ::testing::AssertionFailure() << "NORVAK_SIM is not set (run through CTest)";
    if (!sim.Start(args))
        return ::testing::AssertionFailure() << "norvak-sim did not come up\n"
                                             << sim.Tail().toStdString();
    // Set in this process's own environment, where it stays after the simulator has stopped; a
    // later call with the same port overwrites it.
    qputenv(QByteArray("NORVAK_COM") + QByteArray::number(port), QFile::encodeName(sim.LinkPath()));
    return ::testing::AssertionSuccess();
}

QStringList SerialLockFiles(const QString& path) {
    QString token = path;
    token.replace('/', '_');
    QSet<QString> dirs;
    QStringList files;
    for (const char* dir : {"/var/lock", "/run/lock", "/tmp", "/var/tmp"}) {
        // Links are resolved so that two names for one directory, as /var/lock and /run/lock often
        // are, list their files once; a missing directory gives an empty path and is skipped.
        const QString real = QDir(dir).canonicalPath();
        if (real.isEmpty() || dirs.contains(real))
            continue;
        dirs.insert(real);
        for (const QString& name : QDir(real).entryList({"LCK..*"}, QDir::Files | QDir::System))
            if (name.endsWith(token))
                files << real + "/" + name;
    }
    return files;
}
