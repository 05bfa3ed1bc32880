// norvak-sim as a child process for the fault suite: control lines in, log lines out.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class CSimDriver {
public:
    ~CSimDriver();

    // Starts the simulator (NORVAK_SIM) with its link at `link` and `args`; waits for "ready".
    bool Start(const QString& link, const QStringList& args = {});
    // Sends a control line; when `expect` is not empty, waits until a log line begins with it.
    bool Control(const std::string& line, const std::string& expect = "");
    // Waits until a log line (from those not yet waited past) begins with `prefix`.
    bool WaitFor(const std::string& prefix, int timeoutMs = 3000);
    // Sends "quit" and waits for the exit; kills it when it does not go.
    void Stop();

    // Reads what the simulator has logged so far.
    void Drain();
    // The outputs as the log's "out" lines left them.
    int Output(int channel) const { return m_outputs[static_cast<std::size_t>(channel)]; }
    // Waits until outputs 0 and 1 read `out0` and `out1`; false when they do not in time.
    bool WaitOutputs(int out0, int out1, int timeoutMs);
    // Every log line so far.
    const std::vector<std::string>& Log() const { return m_log; }
    // The last `n` log lines, for failure messages.
    std::string Tail(std::size_t n = 20) const;
    // Number of log lines that begin with `prefix`.
    int Count(const std::string& prefix) const;
    qint64 Pid() const { return m_proc.processId(); }

private:
    void TakeLine(const std::string& line);

    QProcess m_proc;
    std::string m_partial;
    std::vector<std::string> m_log;
    std::size_t m_waited = 0; // log lines WaitFor has looked at
    int m_outputs[3] = {0, 0, 0};
};
