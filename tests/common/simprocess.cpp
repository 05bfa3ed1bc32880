#include "simprocess.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int QUIT_WAIT_MS = 3000;
constexpr int KILL_WAIT_MS = 3000;
constexpr int FD_CLOSE_FALLBACK = 1024;

// Writes all of `data` to `fd`, retrying short writes and EINTR.
void WriteAll(int fd, const QByteArray& data) {
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n =
            write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

} // namespace

SimProcess::SimProcess() {
    m_link = m_dir.path() + "/com";
}

SimProcess::~SimProcess() {
    Stop();
}

bool SimProcess::Start(const QStringList& args, int timeoutMs) {
    Stop();
    const QByteArray program = qgetenv("NORVAK_SIM");
    if (program.isEmpty()) {
        std::fprintf(stderr, "SimProcess: NORVAK_SIM is not set\n");
        return false;
    }
    if (!m_dir.isValid()) {
        std::fprintf(stderr, "SimProcess: no temporary directory\n");
        return false;
    }
    QList<QByteArray> argvData = {program, "--link", QFile::encodeName(m_link)};
    for (const QString& arg : args)
        argvData.append(arg.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& arg : argvData)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    // A simulator that died must fail the next control line, not kill the test binary.
    std::signal(SIGPIPE, SIG_IGN);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls here: the test may have other threads.
        prctl(PR_SET_PDEATHSIG, SIGTERM); // a crashed test leaves no simulator behind
        if (getppid() != parent)
            _exit(127);
        std::signal(SIGPIPE, SIG_DFL);
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        // No descriptor of the test (e.g. an open terminal) may live on in the simulator.
        for (int fd = STDERR_FILENO + 1; fd < FD_CLOSE_FALLBACK; ++fd)
            close(fd);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (pid < 0) {
        close(in[1]);
        close(out[0]);
        return false;
    }
    m_pid = pid;
    m_stdin = in[1];
    {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
        m_taken.clear();
        m_logEnded = false;
        m_exitStatus = -1;
    }
    m_reader = std::thread(&SimProcess::ReadLog, this, out[0]);
    return WaitForLine("ready ", timeoutMs);
}

QString SimProcess::LinkPath() const {
    return m_link;
}

QString SimProcess::PtsName() {
    std::lock_guard lock(m_mutex);
    for (auto it = m_lines.rbegin(); it != m_lines.rend(); ++it) {
        if (it->startsWith("ready "))
            return it->section(' ', 2);
    }
    return {};
}

void SimProcess::Send(const QString& controlLine) {
    if (m_stdin >= 0)
        WriteAll(m_stdin, (controlLine + "\n").toLocal8Bit());
}

bool SimProcess::Control(const QString& controlLine, const QString& logged, int timeoutMs) {
    Send(controlLine);
    return WaitForLine(logged, timeoutMs);
}

bool SimProcess::WaitForLine(const QString& prefix, int timeoutMs, QString* line) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(m_mutex);
    std::size_t index = 0;
    for (;;) {
        for (; index < m_lines.size(); ++index) {
            if (!m_taken[index] && m_lines[index].startsWith(prefix)) {
                m_taken[index] = true;
                if (line != nullptr)
                    *line = m_lines[index];
                return true;
            }
        }
        if (m_logEnded || m_changed.wait_until(lock, deadline) == std::cv_status::timeout) {
            // One last look: the line may have come with the wake-up.
            for (; index < m_lines.size(); ++index) {
                if (!m_taken[index] && m_lines[index].startsWith(prefix)) {
                    m_taken[index] = true;
                    if (line != nullptr)
                        *line = m_lines[index];
                    return true;
                }
            }
            return false;
        }
    }
}

QStringList SimProcess::Lines() {
    std::lock_guard lock(m_mutex);
    return QStringList(m_lines.begin(), m_lines.end());
}

int SimProcess::CountLines(const QString& prefix) {
    std::lock_guard lock(m_mutex);
    int count = 0;
    for (const QString& line : m_lines)
        count += line.startsWith(prefix) ? 1 : 0;
    return count;
}

int SimProcess::Output(int channel) {
    std::lock_guard lock(m_mutex);
    return OutputLocked(channel);
}

bool SimProcess::WaitOutputs(int out0, int out1, int timeoutMs) {
    std::unique_lock lock(m_mutex);
    const auto reached = [&] { return OutputLocked(0) == out0 && OutputLocked(1) == out1; };
    // Once the log has ended the outputs cannot change any more.
    m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                       [&] { return reached() || m_logEnded; });
    return reached();
}

QString SimProcess::Tail(int n) {
    std::lock_guard lock(m_mutex);
    const std::size_t count = static_cast<std::size_t>(std::max(n, 0));
    QString text;
    for (std::size_t i = m_lines.size() > count ? m_lines.size() - count : 0; i < m_lines.size();
         ++i)
        text += "  sim: " + m_lines[i] + "\n";
    return text;
}

int SimProcess::OutputLocked(int channel) const {
    const QString prefix = QString("out %1 ").arg(channel);
    for (auto it = m_lines.rbegin(); it != m_lines.rend(); ++it) {
        if (it->startsWith(prefix))
            return it->mid(prefix.size()).toInt();
    }
    return 0;
}

void SimProcess::CloseStdin() {
    if (m_stdin >= 0)
        close(m_stdin);
    m_stdin = -1;
}

bool SimProcess::Running() {
    if (m_pid < 0)
        return false;
    int status = 0;
    const pid_t done = waitpid(m_pid, &status, WNOHANG);
    if (done == m_pid) {
        m_exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        m_pid = -1;
        return false;
    }
    return true;
}

int SimProcess::WaitForExit(int timeoutMs) {
    if (m_pid >= 0) {
        // The log ends when the process does.
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return m_logEnded; });
        if (!m_logEnded)
            return -1;
        lock.unlock();
        Reap(KILL_WAIT_MS);
    }
    return m_exitStatus;
}

void SimProcess::Stop() {
    if (m_pid >= 0) {
        Send("quit");
        if (WaitForExit(QUIT_WAIT_MS) < 0 && m_pid >= 0) {
            kill(m_pid, SIGKILL);
            Reap(KILL_WAIT_MS);
        }
    }
    CloseStdin();
    if (m_reader.joinable())
        m_reader.join();
}

void SimProcess::Reap(int timeoutMs) {
    if (m_pid < 0)
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(m_pid, SIGKILL);
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_exitStatus = 128 + SIGKILL;
            m_pid = -1;
            return;
        }
        // Its log has ended, so it is exiting right now.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void SimProcess::ReadLog(int fd) {
    QByteArray pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(buffer, n);
        std::lock_guard lock(m_mutex);
        for (qsizetype nl = pending.indexOf('\n'); nl >= 0; nl = pending.indexOf('\n')) {
            m_lines.push_back(QString::fromLatin1(pending.left(nl)));
            m_taken.push_back(false);
            pending.remove(0, nl + 1);
        }
        m_changed.notify_all();
    }
    close(fd);
    std::lock_guard lock(m_mutex);
    m_logEnded = true;
    m_changed.notify_all();
}
