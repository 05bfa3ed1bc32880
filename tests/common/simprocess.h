// Test fixture: one norvak-sim process on its own pseudo-terminal, its log collected by
// CChildProcess, so tests need no Qt event loop and may run in parallel.
#pragma once

#include "common/childprocess.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/types.h>

class SimProcess {
public:
    SimProcess();
    ~SimProcess(); // stops the simulator and removes the locks of its link left behind
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Starts norvak-sim (path from env NORVAK_SIM) with --link <fresh temp dir>/com and `args`;
    // true once its "ready" line arrived within timeoutMs.
    bool Start(const QStringList& args = {}, int timeoutMs = 5000);
    // The symbolic link clients open.
    QString LinkPath() const;
    // The pseudo-terminal the link names now, from the last "ready" line.
    QString PtsName();
    // Sends one control line to its stdin.
    void Send(const QString& controlLine);
    // Sends one control line, then waits as WaitForLine does for the log line starting with
    // `logged` that confirms it; true when it came within timeoutMs.
    bool Control(const QString& controlLine, const QString& logged, int timeoutMs = 3000);
    // Waits until a log line starting with `prefix` arrives that was not returned by an earlier
    // WaitForLine; true and the line in *line when it came within timeoutMs.
    bool WaitForLine(const QString& prefix, int timeoutMs, QString* line = nullptr);
    // Every log line so far.
    QStringList Lines();
    // How many log lines start with prefix.
    int CountLines(const QString& prefix);
    // Output state as the log shows it (0 before any change).
    int Output(int channel);
    // Waits until the log shows outputs 0 and 1 at out0 and out1; false when not within timeoutMs.
    bool WaitOutputs(int out0, int out1, int timeoutMs);
    // The last n log lines, each as "  sim: <line>" and a newline, for failure messages.
    QString Tail(int n = 20);
    // Closes the simulator's standard input (it must keep running).
    void CloseStdin();
    // True while the process has not exited.
    bool Running();
    // Waits up to timeoutMs for the process to exit by itself; as CChildProcess::WaitForExit.
    int WaitForExit(int timeoutMs);
    // The process id, or -1.
    pid_t Pid() const { return m_child.Pid(); }
    // Sends quit, waits, kills if needed.
    void Stop();

private:
    QTemporaryDir m_dir;
    QString m_link;
    CChildProcess m_child;
};

// The test's environment with COM 1 on `device`, no other NORVAK_COM<n> (none may reach a port
// of this machine), Qt's offscreen platform and no session bus, for a program started as a
// child.
QProcessEnvironment ComEnvironment(const QString& device);

// Starts `sim` with `args` and names its link COM `port` for this process (NORVAK_COM<port>); a
// failure says why, with the simulator's log.
::testing::AssertionResult StartOnCom(SimProcess& sim, const QStringList& args = {}, int port = 1);

// Qt's lock files for the device at `path` (LCK.. and the path with '/' as '_') in the lock
// directories.
QStringList SerialLockFiles(const QString& path);
