// Test fixture: a program run as a child process, its standard output and error collected line
// by line by reader threads, so tests need no Qt event loop and may wait from any thread.
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <sys/types.h>
#include <thread>
#include <vector>

// WaitForExit's answers besides an exit status.
constexpr int CHILD_RUNNING = -1;   // still running when the wait ended
constexpr int CHILD_SIGNALLED = -2; // a signal ended it (TermSignal says which)

// Where the child's standard error goes.
enum class CChildErrors { Collect, Inherit };
// Whether JOURNAL_STREAM names the child's standard output, as under systemd, is unset, or is
// whatever the environment given to Start holds (a value of the test's own).
enum class CChildJournal { No, Stdout, FromEnv };

// How the child is started: its standard streams and its process group.
struct CChildOptions {
    CChildErrors errors = CChildErrors::Collect;
    CChildJournal journal = CChildJournal::No;
    // Standard input, output and error closed (errors and the pipe settings do not apply).
    bool closed = false;
    // The output pipe's capacity in bytes; 0 keeps the system's.
    int pipeBytes = 0;
    // Filler put in the output pipe before the start, as much as fits (never read as lines).
    bool prefill = false;
    // Standard output is left unread until ReadOutput: a reader that has stalled.
    bool unread = false;
    // A process group of its own, as a terminal gives a command; SignalGroup reaches it all,
    // and the whole group is stopped with the child.
    bool ownGroup = false;
};

class CChildProcess {
public:
    CChildProcess() = default;
    ~CChildProcess(); // terminates a child still running, then kills it
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // Starts `program` (searched on PATH when it has no '/') with `args`, environment `env`
    // and `options`; the child dies with the test. False when it could not be started.
    bool Start(const QString& program, const QStringList& args,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
               const CChildOptions& options = {});
    // Writes one line to its standard input.
    void Send(const QString& line);
    // Writes `data` to its standard input as it is.
    void Write(const QByteArray& data);
    // Closes its standard input.
    void CloseStdin();

    // Waits until a line of standard output starting with `prefix` arrives that no earlier
    // WaitForLine returned; true and the line in *line when it came within timeoutMs.
    bool WaitForLine(const QString& prefix, int timeoutMs, QString* line = nullptr);
    // Marks every line so far as returned: later WaitForLine calls see only newer ones.
    void TakeLines();
    // Waits until `done` holds for the lines of standard output so far (called with them
    // under the fixture's lock); false when not within timeoutMs or the output ended first.
    bool WaitForLines(const std::function<bool(const std::vector<QString>&)>& done, int timeoutMs);
    // Waits until standard output (or error) holds `text`; false when not within timeoutMs.
    bool WaitForOut(const QString& text, int timeoutMs);
    bool WaitForErr(const QString& text, int timeoutMs);
    // Every line of standard output so far.
    QStringList Lines();
    // How many lines of standard output so far start with `prefix`.
    int CountLines(const QString& prefix);
    // Standard output (or error) so far, as it came.
    QString Out();
    QString Err();
    // The last n lines of output and error, as "  out: <line>" / "  err: <line>", for failures.
    QString Tail(int n = 40);

    // Starts reading standard output that CChildOptions::unread left in its pipe.
    void ReadOutput();
    // Bytes in the unread output pipe (0 once ReadOutput was called).
    int Unread() const;

    // Sends `signal` while it runs.
    void Signal(int signal);
    // Sends `signal` to its process group (CChildOptions::ownGroup) while it runs.
    void SignalGroup(int signal);
    // True while it has not exited.
    bool Running();
    // Waits up to timeoutMs for the exit and for its output to end; the exit status,
    // CHILD_SIGNALLED or CHILD_RUNNING.
    int WaitForExit(int timeoutMs);
    // The signal that ended it, or 0.
    int TermSignal() const { return m_termSignal; }
    // SIGTERM, then SIGKILL when it has not exited within timeoutMs; WaitForExit's answer to
    // the SIGTERM (CHILD_RUNNING when it had to be killed).
    int Terminate(int timeoutMs);
    // SIGKILL and the reaping.
    void Kill();
    // Its process id while it runs, else -1.
    pid_t Pid() const { return m_pid; }

private:
    struct CStream {
        std::vector<QString> lines;
        std::vector<bool> taken;   // lines WaitForLine returned
        bool unterminated = false; // the last line came without its newline
        bool ended = false;
    };
    void Read(int fd, CStream* stream, qsizetype skip);
    static QString Joined(const CStream& stream);
    bool WaitForText(const CStream& stream, const QString& text, int timeoutMs);
    bool Reap(int timeoutMs);
    void Finish();

    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_unreadOut = -1;        // standard output's read end while CChildOptions::unread holds it
    qsizetype m_fillerBytes = 0; // the prefill, skipped when the output is read
    bool m_ownGroup = false;
    int m_status = CHILD_RUNNING;
    int m_termSignal = 0;
    std::thread m_outReader;
    std::thread m_errReader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    CStream m_out; // guarded by m_mutex
    CStream m_err; // guarded by m_mutex
};
