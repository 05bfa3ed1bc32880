/*
 * Runs the daemon under test as a child process and turns its output into lines that tests can
 * wait for, count or print. Start must come first: it builds the environment and a private output
 * pipe, then launches the child. Collect drains that pipe without blocking and is called by the
 * query and wait methods, so lines appear only when a test asks. Unread leaves the pipe alone, and
 * so measures what has piled up.
 */
#include "daemon.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int KILL_WAIT_MS = 5000;
constexpr int POLL_STEP_MS = 100;
} // namespace

CDaemonProcess::~CDaemonProcess() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(KILL_WAIT_MS);
    }
    if (m_out >= 0)
        ::close(m_out);
}

bool CDaemonProcess::Start(const QStringList& args, const QString& device, const QString& program,
                           const DaemonStreams& streams) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No other COM number may reach a real port of this machine.
    for (const QString& key : env.keys()) {
        // The prefix also matches NORVAK_COM1, so the removal has to come before the insert below.
        if (key.startsWith(QLatin1String("NORVAK_COM")))
            env.remove(key);
    }
    // An inherited value would describe the test run's own stream; without the journal option the
    // variable stays absent.
    env.remove(QStringLiteral("JOURNAL_STREAM"));
    env.insert(QStringLiteral("NORVAK_COM1"), device);
    // The dialog needs no display (the service ignores it).
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Standard output is a pipe of our own, so that its size, contents and identity are the
    // test's to choose.
    int out[2] = {-1, -1};
    if (!streams.closed) {
        if (::pipe2(out, O_CLOEXEC) != 0)
            return false;
        // The kernel rounds the size up to whole pages, and it must be set before the filler
        // measures how much fits.
        if (streams.pipeBytes > 0 && ::fcntl(out[0], F_SETPIPE_SZ, streams.pipeBytes) < 0)
            return false;
        ::fcntl(out[0], F_SETFL, O_NONBLOCK);
        // Non-blocking mode makes the write to a full pipe fail instead of hanging. It is cleared
        // afterwards because the child's duplicate shares the flag and would inherit it.
        if (streams.prefill) {
            ::fcntl(out[1], F_SETFL, O_NONBLOCK);
            const QByteArray filler(1024, 'x');
            for (ssize_t n = 0; (n = ::write(out[1], filler.constData(), filler.size())) > 0;)
                m_fillerLeft += n;
            ::fcntl(out[1], F_SETFL, 0);
        }
        struct stat st {};
        if (streams.journal && ::fstat(out[1], &st) == 0)
            env.insert(QStringLiteral("JOURNAL_STREAM"),
                       QStringLiteral("%1:%2").arg(st.st_dev).arg(st.st_ino));
    }
    // Applied last, so an entry overrides anything set above; only the first '=' splits, so
    // "A=b=c" sets A to "b=c".
    for (const QString& entry : streams.env)
        env.insert(entry.section('=', 0, 0), entry.section('=', 1));
    m_process.setProcessEnvironment(env);
    const int pipeEnd = out[1];
    const bool closed = streams.closed;
    // Runs in the child before exec. The duplicate made by dup2 loses close-on-exec, so it alone
    // survives there.
    m_process.setChildProcessModifier([pipeEnd, closed] {
        if (closed) {
            ::close(STDIN_FILENO);
            ::close(STDOUT_FILENO);
            ::close(STDERR_FILENO);
        } else {
            ::dup2(pipeEnd, STDOUT_FILENO);
        }
    });
    m_process.start(program.isEmpty() ? QStringLiteral(NORVAK_MONITORD) : program, args);
    // While the parent held this end open, the reader would never see the hangup when the child
    // exits.
    if (out[1] >= 0)
        ::close(out[1]);
    m_out = out[0];
    return m_process.waitForStarted();
}

void CDaemonProcess::Collect() {
    char buffer[4096];
    for (;;) {
        const ssize_t n = m_out >= 0 ? ::read(m_out, buffer, sizeof buffer) : -1;
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Filler precedes all daemon output. With 5000 bytes left, a read of 4096 is dropped
        // whole; 904 more go from the next.
        const qsizetype skip = std::min<qsizetype>(m_fillerLeft, n);
        m_fillerLeft -= skip;
        m_pending.append(buffer + skip, n - skip);
    }
    m_errors += m_process.readAllStandardError();
    // An unfinished line stays in m_pending; decoding only complete lines keeps multi-byte
    // characters whole.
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
        // Lines passed over stay untaken, so a later wait with another prefix can still find them.
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            if (!m_taken[i] && m_lines[i].startsWith(prefix)) {
                m_taken[i] = true;
                if (line != nullptr)
                    *line = m_lines[i];
                return true;
            }
        }
        // Tested after the scan, so output left by an exited process is still searched, even with
        // a zero timeout.
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return false;
        const int step = static_cast<int>(std::min<qint64>(deadline.remainingTime(), POLL_STEP_MS));
        // Output waits, or the pipe's end has gone with the process: then wait for the exit.
        bool hangup = m_out < 0;
        if (!hangup) {
            pollfd p{m_out, POLLIN, 0};
            hangup = ::poll(&p, 1, step) > 0 && (p.revents & POLLIN) == 0;
        }
        // After a hangup poll returns at once, so the wait here prevents a busy loop. Otherwise a
        // zero wait just lets QProcess notice an exit.
        m_process.waitForFinished(hangup ? step : 0);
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
    // The process id is 0 when nothing runs, and kill with 0 would signal the test's own process
    // group.
    if (m_process.state() == QProcess::Running)
        ::kill(static_cast<pid_t>(m_process.processId()), signal);
}

int CDaemonProcess::WaitForExit(int timeoutMs) {
    // The output pipe is not read during this wait, so a daemon blocked on a full pipe stays
    // blocked.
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

int CDaemonProcess::Unread() const {
    int bytes = 0;
    // Counts remaining filler too, but not bytes Collect has already taken.
    if (m_out < 0 || ::ioctl(m_out, FIONREAD, &bytes) != 0)
        return 0;
    return bytes;
}

QString WithoutTimeStamp(const QString& line) {
    static const QRegularExpression stamp(
        QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "));
    QString rest = line;
    return rest.remove(stamp);
}
