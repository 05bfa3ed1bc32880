// Test fixture: a program run as a child process, its standard output and error collected line
// by line by reader threads, so tests need no Qt event loop and may wait from any thread.
#pragma once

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
// Whether JOURNAL_STREAM names the child's standard output, as under systemd (else it is unset).
enum class CChildJournal { No, Stdout };

class CChildProcess {
public:
    CChildProcess() = default;
    ~CChildProcess(); // terminates a child still running, then kills it
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // Starts `program` (searched on PATH when it has no '/') with `args` and environment `env`;
    // the child dies with the test. False when it could not be started.
    bool Start(const QString& program, const QStringList& args,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
               CChildErrors errors = CChildErrors::Collect,
               CChildJournal journal = CChildJournal::No);
    // Writes one line to its standard input.
    void Send(const QString& line);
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
    // Standard output (or error) so far, each line ended by '\n'.
    QString Out();
    QString Err();
    // The last n lines of output and error, as "  out: <line>" / "  err: <line>", for failures.
    QString Tail(int n = 40);

    // Sends `signal` while it runs.
    void Signal(int signal);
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
        std::vector<bool> taken; // lines WaitForLine returned
        bool ended = false;
    };
    void Read(int fd, CStream* stream);
    bool WaitForText(const CStream& stream, const QString& text, int timeoutMs);
    bool Reap(int timeoutMs);
    void Finish();

    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_status = CHILD_RUNNING;
    int m_termSignal = 0;
    std::thread m_outReader;
    std::thread m_errReader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    CStream m_out; // guarded by m_mutex
    CStream m_err; // guarded by m_mutex
};
