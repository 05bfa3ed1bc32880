/*
 * Runs one child process at a time with its input and output on pipes. Start forks and executes
 * the program, and reader threads running Read split its output into lines under m_mutex and wake
 * waiting callers through m_changed. The waiting methods and text getters work on those stored
 * lines under the same lock. Running reaps the child, stores its status and sets m_pid to -1; the
 * other exit and signal methods build on that. Finish joins the readers, so it comes after the
 * child has been stopped.
 */
#include "childprocess.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// How long the destructor lets the child react to SIGTERM before it is killed.
constexpr int STOP_WAIT_MS = 5000;
// After the exit, output a grandchild still holds open is not waited for longer than this.
constexpr int OUTPUT_END_WAIT_MS = 2000;
constexpr int REAP_STEP_MS = 2;
// One past the last descriptor the child closes, so 3 to 1023 are covered.
constexpr int FD_CLOSE_FALLBACK = 1024;

// Writes all of `data` to `fd`, retrying short writes and EINTR.
void WriteAll(int fd, const QByteArray& data) {
    // Gives up without a report on an error such as EPIPE from a child that has gone; the test
    // notices when the expected output does not come.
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

// -1 marks an end that was not opened, so this works after a failure at any point of the set-up.
void ClosePair(int pair[2]) {
    if (pair[0] >= 0)
        close(pair[0]);
    if (pair[1] >= 0)
        close(pair[1]);
}

// Fills the pipe whose write end is `fd` as far as it takes; the bytes written.
qsizetype Fill(int fd) {
    // Nobody reads the pipe yet, so a blocking write would hang once it is full; non-blocking, it
    // fails and ends the loop. A pipe of 4096 bytes takes four writes of 1024 and refuses the
    // fifth, giving 4096.
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const QByteArray filler(1024, 'x');
    qsizetype written = 0;
    for (ssize_t n = 0; (n = write(fd, filler.constData(), filler.size())) > 0;)
        written += n;
    fcntl(fd, F_SETFL, flags); // the child writes as to any pipe: blocking
    return written;
}

} // namespace

CChildProcess::~CChildProcess() {
    if (m_pid >= 0)
        Terminate(STOP_WAIT_MS);
    // Needed even when the child is already reaped: destroying a std::thread that was not joined
    // ends the whole program.
    Finish();
}

// False means that a pipe or the fork failed. A program that cannot be executed still gives true
// and shows up later as exit status 127.
bool CChildProcess::Start(const QString& program, const QStringList& args,
                          const QProcessEnvironment& env, const CChildOptions& options) {
    // A previous child is killed without a grace period, and Finish joins its readers before the
    // streams are reset below.
    if (m_pid >= 0)
        Kill();
    Finish();
    QList<QByteArray> argvData = {QFile::encodeName(program)};
    for (const QString& arg : args)
        argvData.append(arg.toLocal8Bit());
    // Points into argvData, which therefore has to be complete and stay alive until the exec. The
    // arrays are built before the fork because allocating memory in the child could deadlock on a
    // lock another thread held.
    std::vector<char*> argv;
    for (QByteArray& arg : argvData)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const bool closed = options.closed;
    // Without collecting, a child that is not closed writes its errors to the test's own standard
    // error.
    const bool collect = !closed && options.errors == CChildErrors::Collect;
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    // O_CLOEXEC keeps these ends out of programs that other threads may start meanwhile. A pipe
    // size the kernel refuses fails the start.
    if (!closed &&
        (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 ||
         (collect && pipe2(err, O_CLOEXEC) != 0) ||
         (options.pipeBytes > 0 && fcntl(out[0], F_SETPIPE_SZ, options.pipeBytes) < 0))) {
        ClosePair(in);
        ClosePair(out);
        ClosePair(err);
        return false;
    }
    qsizetype filler = 0;
    // Done before the fork, so the child's very first write meets a full pipe.
    if (!closed && options.prefill)
        filler = Fill(out[1]);
    QProcessEnvironment childEnv = env;
    if (options.journal != CChildJournal::FromEnv)
        childEnv.remove(QStringLiteral("JOURNAL_STREAM"));
    struct stat st {};
    // systemd's JOURNAL_STREAM holds the device and inode of the stream, e.g. "13:4821". The
    // child's standard output is a duplicate of out[1], so fstat here gives the numbers the child
    // will find.
    if (!closed && options.journal == CChildJournal::Stdout && fstat(out[1], &st) == 0)
        childEnv.insert(QStringLiteral("JOURNAL_STREAM"),
                        QStringLiteral("%1:%2").arg(st.st_dev).arg(st.st_ino));
    QList<QByteArray> envData;
    for (const QString& entry : childEnv.toStringList())
        envData.append(entry.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& entry : envData)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    // A child that died must fail the next line sent, not kill the test binary.
    std::signal(SIGPIPE, SIG_IGN);
    const bool ownGroup = options.ownGroup;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls here: the test may have other threads.
        prctl(PR_SET_PDEATHSIG, SIGTERM); // a crashed test leaves nothing running behind it
        // If the parent died before prctl took effect, no signal would ever come; a changed parent
        // id reveals that.
        if (getppid() != parent)
            _exit(127);
        // The group's id becomes the child's pid, so a signal to -m_pid also reaches processes the
        // child starts in it.
        if (ownGroup)
            setpgid(0, 0);
        // An ignored signal stays ignored across exec, so the default has to be restored for the
        // program.
        std::signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr); // a test thread's blocked signals stay there
        if (closed) {
            close(STDIN_FILENO);
            close(STDOUT_FILENO);
            close(STDERR_FILENO);
        } else {
            // The copies made by dup2 do not carry O_CLOEXEC and so survive the exec, unlike the
            // originals.
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            if (collect)
                dup2(err[1], STDERR_FILENO);
        }
        // No descriptor of the test (e.g. an open terminal) may live on in the child.
        for (int fd = STDERR_FILENO + 1; fd < FD_CLOSE_FALLBACK; ++fd)
            close(fd);
        execvpe(argv[0], argv.data(), envp.data());
        // _exit skips the exit handlers and buffers inherited from the test process.
        _exit(127);
    }
    if (ownGroup && pid > 0)
        setpgid(pid, pid); // as the child does: signals sent right after the start reach it
    if (!closed) {
        // The parent must give up the child's ends: its own copy of out[1] would keep the reader
        // from ever seeing the end of the output.
        close(in[0]);
        close(out[1]);
        if (collect)
            close(err[1]);
    }
    if (pid < 0) {
        if (!closed) {
            close(in[1]);
            close(out[0]);
            if (collect)
                close(err[0]);
        }
        return false;
    }
    m_pid = pid;
    m_stdin = in[1];
    m_status = CHILD_RUNNING;
    m_termSignal = 0;
    m_ownGroup = ownGroup;
    m_fillerBytes = filler;
    {
        std::lock_guard lock(m_mutex);
        m_out = {};
        m_err = {};
        // A stream that has no pipe counts as ended from the start, so waits on it return at once.
        m_out.ended = closed;
        m_err.ended = !collect;
    }
    if (!closed) {
        // With `unread` the pipe is left to fill up until ReadOutput is called.
        m_unreadOut = out[0];
        if (!options.unread)
            ReadOutput();
    }
    if (collect)
        m_errReader = std::thread(&CChildProcess::Read, this, err[0], &m_err, 0);
    return true;
}

void CChildProcess::Send(const QString& line) {
    Write((line + QLatin1Char('\n')).toLocal8Bit());
}

void CChildProcess::Write(const QByteArray& data) {
    if (m_stdin >= 0)
        WriteAll(m_stdin, data);
}

void CChildProcess::CloseStdin() {
    if (m_stdin >= 0)
        close(m_stdin);
    m_stdin = -1;
}

// Takes the first matching line not yet taken, so one "ready" line satisfies one wait and a second
// wait needs another. Lines passed over stay available to later waits. `index` survives the
// wake-ups, so a wait looks at each line once.
bool CChildProcess::WaitForLine(const QString& prefix, int timeoutMs, QString* line) {
    std::size_t index = 0;
    return WaitForLines(
        [&](const std::vector<QString>& lines) {
            for (; index < lines.size(); ++index) {
                if (!m_out.taken[index] && lines[index].startsWith(prefix)) {
                    m_out.taken[index] = true;
                    if (line != nullptr)
                        *line = lines[index];
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
}

// Affects the lines received so far; those that arrive later can still be matched.
void CChildProcess::TakeLines() {
    std::lock_guard lock(m_mutex);
    std::fill(m_out.taken.begin(), m_out.taken.end(), true);
}

// `done` runs with m_mutex held, so it must not call Lines, Out or another method that locks it.
bool CChildProcess::WaitForLines(const std::function<bool(const std::vector<QString>&)>& done,
                                 int timeoutMs) {
    // A fixed deadline, so a steady flow of unrelated lines does not prolong the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (done(m_out.lines))
            return true;
        if (m_out.ended || m_changed.wait_until(lock, deadline) == std::cv_status::timeout)
            return done(m_out.lines); // the lines may have come with the wake-up
    }
}

// Unlike WaitForLine it ignores the taken marks, so text from an old line satisfies it again.
bool CChildProcess::WaitForText(const CStream& stream, const QString& text, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(m_mutex);
    const auto found = [&] {
        return std::any_of(stream.lines.begin(), stream.lines.end(),
                           [&](const QString& line) { return line.contains(text); });
    };
    for (;;) {
        if (found())
            return true;
        if (stream.ended || m_changed.wait_until(lock, deadline) == std::cv_status::timeout)
            return found();
    }
}

bool CChildProcess::WaitForOut(const QString& text, int timeoutMs) {
    return WaitForText(m_out, text, timeoutMs);
}

bool CChildProcess::WaitForErr(const QString& text, int timeoutMs) {
    return WaitForText(m_err, text, timeoutMs);
}

QStringList CChildProcess::Lines() {
    std::lock_guard lock(m_mutex);
    return QStringList(m_out.lines.begin(), m_out.lines.end());
}

int CChildProcess::CountLines(const QString& prefix) {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(std::count_if(m_out.lines.begin(), m_out.lines.end(),
                                          [&](const QString& l) { return l.startsWith(prefix); }));
}

// The caller holds m_mutex. Lines "a" and "b" with the last unterminated give "a\nb", exactly as
// written.
QString CChildProcess::Joined(const CStream& stream) {
    QString text;
    for (const QString& line : stream.lines)
        text += line + QLatin1Char('\n');
    if (stream.unterminated)
        text.chop(1);
    return text;
}

QString CChildProcess::Out() {
    std::lock_guard lock(m_mutex);
    return Joined(m_out);
}

QString CChildProcess::Err() {
    std::lock_guard lock(m_mutex);
    return Joined(m_err);
}

QString CChildProcess::Tail(int n) {
    std::lock_guard lock(m_mutex);
    const auto count = static_cast<std::size_t>(std::max(n, 0));
    QString text;
    for (const auto& [label, stream] :
         {std::pair{"  out: ", &m_out}, std::pair{"  err: ", &m_err}}) {
        const std::vector<QString>& lines = stream->lines;
        // Starts at the last `count` lines of each stream: with 5 lines and a count of 3, at index
        // 2.
        for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
            text += QLatin1String(label) + lines[i] + QLatin1Char('\n');
    }
    return text;
}

void CChildProcess::ReadOutput() {
    if (m_unreadOut < 0)
        return;
    // The thread now owns the descriptor and closes it; setting the member to -1 keeps Finish from
    // closing it a second time and makes another call do nothing.
    m_outReader = std::thread(&CChildProcess::Read, this, m_unreadOut, &m_out, m_fillerBytes);
    m_unreadOut = -1;
}

// Counts the prefilled bytes too, and gives 0 once a reader has taken over.
int CChildProcess::Unread() const {
    int bytes = 0;
    if (m_unreadOut < 0 || ioctl(m_unreadOut, FIONREAD, &bytes) != 0)
        return 0;
    return bytes;
}

void CChildProcess::Signal(int signal) {
    // Running reaps a child that has ended, so the signal cannot go to a pid the system has since
    // given to another process.
    if (Running())
        kill(m_pid, signal);
}

void CChildProcess::SignalGroup(int signal) {
    if (m_ownGroup && Running())
        kill(-m_pid, signal);
}

bool CChildProcess::Running() {
    if (m_pid < 0)
        return false;
    int status = 0;
    // WNOHANG gives 0 while the child runs. Once it is reaped the pid is free for reuse, hence the
    // -1 below.
    if (waitpid(m_pid, &status, WNOHANG) != m_pid)
        return true;
    if (WIFSIGNALED(status)) {
        m_termSignal = WTERMSIG(status);
        m_status = CHILD_SIGNALLED;
    } else {
        m_status = WEXITSTATUS(status);
    }
    m_pid = -1;
    return false;
}

bool CChildProcess::Reap(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Checks before looking at the clock, so a timeout of 0 still notices a child that has ended.
    while (Running()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(REAP_STEP_MS));
    }
    return true;
}

// Can be repeated: once the child is reaped, it returns the stored status.
int CChildProcess::WaitForExit(int timeoutMs) {
    if (!Reap(timeoutMs))
        return CHILD_RUNNING;
    // What it wrote before the exit is all there before the answer.
    std::unique_lock lock(m_mutex);
    // Output left unread is not waited for.
    m_changed.wait_for(lock, std::chrono::milliseconds(OUTPUT_END_WAIT_MS),
                       [this] { return (m_out.ended || m_unreadOut >= 0) && m_err.ended; });
    return m_status;
}

int CChildProcess::Terminate(int timeoutMs) {
    if (m_pid < 0)
        return WaitForExit(0);
    kill(m_ownGroup ? -m_pid : m_pid, SIGTERM);
    const int status = WaitForExit(timeoutMs);
    // The answer stays CHILD_RUNNING although the child is then killed, so the caller learns that
    // it did not stop in time.
    if (status == CHILD_RUNNING)
        Kill();
    return status;
}

void CChildProcess::Kill() {
    if (m_pid < 0)
        return;
    kill(m_ownGroup ? -m_pid : m_pid, SIGKILL);
    int status = 0;
    // Can block without a limit of its own because SIGKILL cannot be caught or ignored.
    waitpid(m_pid, &status, 0);
    m_termSignal = SIGKILL;
    m_status = CHILD_SIGNALLED;
    m_pid = -1;
}

void CChildProcess::Finish() {
    // Closing the input first lets a process that reads until its end finish, which in turn ends
    // the output the readers wait for.
    CloseStdin();
    if (m_unreadOut >= 0)
        close(m_unreadOut);
    m_unreadOut = -1;
    if (m_outReader.joinable())
        m_outReader.join();
    if (m_errReader.joinable())
        m_errReader.join();
}

void CChildProcess::Read(int fd, CStream* stream, qsizetype skip) {
    QByteArray pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Drops the filler across reads: with 5000 filler bytes and a first read of 4096, that
        // read is skipped whole and 904 bytes of the next.
        const qsizetype skipped = std::min<qsizetype>(skip, n);
        skip -= skipped;
        // Holds an incomplete line until its newline comes. Decoding whole lines keeps a UTF-8
        // character split between two reads intact.
        pending.append(buffer + skipped, n - skipped);
        // Locked after the read, so a silent child does not block the getters.
        std::lock_guard lock(m_mutex);
        for (qsizetype nl = pending.indexOf('\n'); nl >= 0; nl = pending.indexOf('\n')) {
            stream->lines.push_back(QString::fromUtf8(pending.left(nl)));
            stream->taken.push_back(false);
            pending.remove(0, nl + 1);
        }
        m_changed.notify_all();
    }
    close(fd);
    std::lock_guard lock(m_mutex);
    if (!pending.isEmpty()) { // a last line without its newline
        stream->lines.push_back(QString::fromUtf8(pending));
        stream->taken.push_back(false);
        stream->unterminated = true;
    }
    // Set under the lock and after the last line, so a waiter that sees the end has seen every
    // line too.
    stream->ended = true;
    m_changed.notify_all();
}
