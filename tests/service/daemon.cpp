#include "daemon.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcessEnvironment>

#include <csignal>

namespace {
constexpr int KILL_WAIT_MS = 5000;
}

CDaemonProcess::~CDaemonProcess() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(KILL_WAIT_MS);
    }
}

bool CDaemonProcess::Start(const QStringList& args, const QString& device, const QString& program) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No other COM number may reach a real port of this machine.
    for (const QString& key : env.keys()) {
        if (key.startsWith(QLatin1String("NORVAK_COM")))
            env.remove(key);
    }
    env.insert(QStringLiteral("NORVAK_COM1"), device);
    // The dialog needs no display (the service ignores it).
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_process.setProcessEnvironment(env);
    m_process.setReadChannel(QProcess::StandardOutput);
    m_process.start(program.isEmpty() ? QStringLiteral(NORVAK_MONITORD) : program, args);
    return m_process.waitForStarted();
}

void CDaemonProcess::Collect() {
    m_pending += m_process.readAllStandardOutput();
    m_errors += m_process.readAllStandardError();
    for (qsizetype nl = m_pending.indexOf('\n'); nl >= 0; nl = m_pending.indexOf('\n')) {
        m_lines.push_back(QString::fromUtf8(m_pending.left(nl)));
        m_taken.push_back(false);
        m_pending.remove(0, nl + 1);
    }
}

bool CDaemonProcess::WaitForLine(const QString& prefix, int timeoutMs, QString* line) {
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        Collect();
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            if (!m_taken[i] && m_lines[i].startsWith(prefix)) {
                m_taken[i] = true;
                if (line != nullptr)
                    *line = m_lines[i];
                return true;
            }
        }
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return false;
        m_process.waitForReadyRead(
            static_cast<int>(std::min<qint64>(deadline.remainingTime(), 100)));
    }
}

int CDaemonProcess::CountLines(const QString& prefix) {
    Collect();
    int count = 0;
    for (const QString& line : m_lines)
        count += line.startsWith(prefix) ? 1 : 0;
    return count;
}

QStringList CDaemonProcess::Lines() {
    Collect();
    return QStringList(m_lines.begin(), m_lines.end());
}

void CDaemonProcess::Signal(int signal) {
    if (m_process.state() == QProcess::Running)
        ::kill(static_cast<pid_t>(m_process.processId()), signal);
}

int CDaemonProcess::WaitForExit(int timeoutMs) {
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs))
        return -1;
    Collect();
    if (m_process.exitStatus() == QProcess::CrashExit)
        return DAEMON_SIGNALLED; // QProcess does not tell which signal
    return m_process.exitCode();
}

QString CDaemonProcess::Errors() {
    Collect();
    return QString::fromUtf8(m_errors);
}

QString CDaemonProcess::Tail() {
    Collect();
    QString text;
    for (const QString& line : m_lines)
        text += "  out: " + line + "\n";
    for (const QString& line : QString::fromUtf8(m_errors).split('\n', Qt::SkipEmptyParts))
        text += "  err: " + line + "\n";
    return text;
}

QString SerialLockFile(const QString& device) {
    QString name = device;
    name.replace('/', '_');
    name.prepend(QStringLiteral("LCK.."));
    for (const char* dir : {"/var/lock", "/run/lock", "/tmp", "/var/tmp"}) {
        const QString path = QDir(QString::fromLatin1(dir)).filePath(name);
        if (QFile::exists(path))
            return path;
    }
    return {};
}
