// Test fixture: norvak-monitord as a process of its own, its standard output collected line
// by line and its standard error kept.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <vector>

// WaitForExit's answer for a process that a signal ended.
constexpr int DAEMON_SIGNALLED = -2;

// How the daemon's standard streams are set up.
struct DaemonStreams {
    // JOURNAL_STREAM names its standard output, as under systemd; else it is a plain pipe, as
    // a terminal or `| less` gives it.
    bool journal = true;
    // The output pipe's capacity in bytes; 0 keeps the system's.
    int pipeBytes = 0;
    // Filler put in the pipe before the start, as much as fits: a reader stalled already.
    bool prefill = false;
    // Standard input, output and error closed.
    bool closed = false;
    // More environment, "NAME=value" each.
    QStringList env;
};

class CDaemonProcess {
public:
    CDaemonProcess() = default;
    ~CDaemonProcess(); // kills a daemon still running
    CDaemonProcess(const CDaemonProcess&) = delete;
    CDaemonProcess& operator=(const CDaemonProcess&) = delete;

    // Starts `program` (NORVAK_MONITORD unless given) with `args` and COM 1 named `device`;
    // every other NORVAK_COM<n> is taken out of its environment. False when it did not start.
    bool Start(const QStringList& args, const QString& device, const QString& program = {},
               const DaemonStreams& streams = {});
    // Waits until a line of standard output starting with `prefix` arrives that no earlier
    // WaitForLine returned; true and the line in *line when it came within timeoutMs.
    bool WaitForLine(const QString& prefix, int timeoutMs, QString* line = nullptr);
    // How many lines of standard output so far start with `prefix`.
    int CountLines(const QString& prefix);
    // Every line of standard output so far.
    QStringList Lines();
    // Sends `signal` to the process.
    void Signal(int signal);
    // Waits up to timeoutMs for the exit; its status, DAEMON_SIGNALLED when a signal ended it,
    // or -1 when it is still running.
    int WaitForExit(int timeoutMs);
    // Standard error so far.
    QString Errors();
    // Standard output and error so far, indented, for failure messages.
    QString Tail();
    // Bytes in standard output's pipe that nobody has read yet.
    int Unread() const;
    // The process id while it runs.
    qint64 Pid() const { return m_process.processId(); }

private:
    // Moves complete lines from the pipe into m_lines.
    void Collect();

    QProcess m_process;
    int m_out = -1;             // standard output's pipe, read end
    qsizetype m_fillerLeft = 0; // bytes of the prefill not read yet
    QByteArray m_pending;
    QByteArray m_errors;
    std::vector<QString> m_lines;
    std::vector<bool> m_taken;
};

// `line` without the local time stamp a line of the terminal form begins with; `line` itself
// when it has none.
QString WithoutTimeStamp(const QString& line);
