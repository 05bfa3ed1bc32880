// Helpers for tests that run the programs, node exporter and Prometheus as processes.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

// A child process that dies with the test (even a test killed by its timeout) and is
// stopped when this object goes.
class CChild {
public:
    CChild() = default;
    ~CChild();
    CChild(const CChild&) = delete;
    CChild& operator=(const CChild&) = delete;

    // Starts `program` with `args`, the test's environment plus `env` ("NAME=value" each);
    // false when it could not be started.
    bool Start(const QString& program, const QStringList& args, const QStringList& env = {});
    // Standard output so far.
    QString Out();
    // Standard error so far.
    QString Err();
    // Waits until standard output holds `text`; false when not within timeoutMs or the
    // process ended without it.
    bool WaitForOut(const QString& text, int timeoutMs);
    // Waits until standard error holds `text`, as WaitForOut.
    bool WaitForErr(const QString& text, int timeoutMs);
    // Sends SIGTERM and waits up to timeoutMs for the exit; the exit status, or -1 (then it is
    // killed).
    int Terminate(int timeoutMs);
    // True while the process runs.
    bool Running() const;
    // Its process id, or 0.
    qint64 Pid() const;
    // Waits for the exit; the exit status, or -1 when not within timeoutMs.
    int WaitForExit(int timeoutMs);

private:
    void Drain();
    bool WaitFor(const QString& text, const QString& (CChild::*buffer)() const, int timeoutMs);
    const QString& OutBuffer() const { return m_out; }
    const QString& ErrBuffer() const { return m_err; }

    QProcess m_process;
    QString m_out;
    QString m_err;
};

// Polls `condition` every stepMs until it holds; false when it did not within timeoutMs.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs, int stepMs = 100);

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
int FreePort();

// GET http://127.0.0.1:port/path with a bounded wait; the body when the status is 200.
bool HttpGet(int port, const std::string& path, std::string& body, int timeoutMs = 3000);

// Whole text of the file at `path` (empty when it cannot be read).
std::string ReadWholeFile(const std::string& path);

// True when `text` has the line `line`.
bool HasLine(const std::string& text, const std::string& line);
