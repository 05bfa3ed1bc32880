// norvak-sim as a child process for the fault suite.
#include "sim_driver.h"

#include <QElapsedTimer>
#include <QThread>

#include <cstdlib>
#include <sstream>

// Runs the simulator as a child process, sending control lines to its input and building a log
// from its output. Drain does the reading: it cuts the output into whole lines, and TakeLine logs
// each one and updates the output states from it. WaitFor and WaitOutputs call Drain in a loop
// until their condition holds or time runs out, so no Qt event loop is needed. Tail and Count only
// see what has already been drained.
CSimDriver::~CSimDriver() {
    Stop();
}

bool CSimDriver::Start(const QString& link, const QStringList& args) {
    const QString program = qEnvironmentVariable("NORVAK_SIM");
    if (program.isEmpty())
        return false;
    m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_proc.start(program, QStringList{"--link", link} + args);
    return m_proc.waitForStarted(5000) && WaitFor("ready ", 5000);
}

bool CSimDriver::Control(const std::string& line, const std::string& expect) {
    if (m_proc.state() != QProcess::Running)
        return false;
    m_proc.write((line + "\n").c_str());
    m_proc.waitForBytesWritten(2000);
    return expect.empty() || WaitFor(expect);
}

// Lines passed over are used up as well as the match: after "rx a", "tx b", a wait for "tx "
// leaves m_waited at 2, and a later wait for "rx " needs a new line.
bool CSimDriver::WaitFor(const std::string& prefix, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        Drain();
        for (; m_waited < m_log.size(); ++m_waited) {
            if (m_log[m_waited].rfind(prefix, 0) == 0) {
                ++m_waited;
                return true;
            }
        }
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0 || m_proc.state() != QProcess::Running)
            return false;
        m_proc.waitForReadyRead(static_cast<int>(std::min<qint64>(left, 50)));
    }
}

void CSimDriver::Stop() {
    if (m_proc.state() == QProcess::NotRunning)
        return;
    m_proc.write("quit\n");
    m_proc.waitForBytesWritten(1000);
    if (!m_proc.waitForFinished(3000)) {
        m_proc.kill();
        m_proc.waitForFinished(3000);
    }
    Drain();
}

void CSimDriver::Drain() {
    m_proc.waitForReadyRead(0);
    m_partial += m_proc.readAllStandardOutput().toStdString();
    // An unfinished last line stays in m_partial until its newline arrives.
    for (std::size_t nl = m_partial.find('\n'); nl != std::string::npos;
         nl = m_partial.find('\n')) {
        TakeLine(m_partial.substr(0, nl));
        m_partial.erase(0, nl + 1);
    }
}

void CSimDriver::TakeLine(const std::string& line) {
    m_log.push_back(line);
    std::istringstream in(line);
    std::string word;
    int channel = -1;
    int state = -1;
    // The range check keeps the index inside m_outputs: "out 2 5" stores 1 for channel 2, while
    // "out 3 1" is only logged.
    if (in >> word && word == "out" && in >> channel >> state && channel >= 0 && channel < 3)
        m_outputs[channel] = state != 0 ? 1 : 0;
}

bool CSimDriver::WaitOutputs(int out0, int out1, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        Drain();
        if (m_outputs[0] == out0 && m_outputs[1] == out1)
            return true;
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return false;
        m_proc.waitForReadyRead(static_cast<int>(std::min<qint64>(left, 20)));
    }
}

std::string CSimDriver::Tail(std::size_t n) const {
    std::string text;
    // Comparing first keeps the unsigned subtraction from wrapping when fewer than n lines exist.
    for (std::size_t i = m_log.size() > n ? m_log.size() - n : 0; i < m_log.size(); ++i)
        text += "  sim: " + m_log[i] + "\n";
    return text;
}

int CSimDriver::Count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& line : m_log)
        n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}
