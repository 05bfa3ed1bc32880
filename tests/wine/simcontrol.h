// The simulator that the Wine wrapper started beside this test: control lines go into a file
// it follows, its log comes from the file it writes. COM1 stands for its terminal.
#pragma once

#include <string>
#include <vector>

class CSimControl {
public:
    // Reads the files' names from NORVAK_SIM_CONTROL and NORVAK_SIM_LOG.
    CSimControl();
    // True when the wrapper named both files.
    bool Available() const;
    // True while the simulator's terminal is up, as its log tells (not after a hangup).
    bool LinkPresent();
    // Appends one control line for the simulator.
    void Send(const std::string& line);
    // Waits for a log line starting with `prefix` after the last one found; true when it came
    // within `timeoutMs`.
    bool WaitForLine(const std::string& prefix, int timeoutMs);
    // Sends a control line and waits for the log line that confirms it.
    bool Control(const std::string& line, const std::string& logged, int timeoutMs = 5000);
    // The terminal up, no fault on and 25 C, as each test expects to find the module; false
    // when the simulator did not confirm it.
    bool ResetToHealthy();
    // Makes later waits see only what is logged from now on.
    void SkipAll();
    // The last `count` log lines, for failure messages.
    std::string Tail(std::size_t count = 20);

private:
    void ReadNew();

    std::string m_strControl;
    std::string m_strLog;
    std::vector<std::string> m_lines;
    std::size_t m_nNext = 0; // first line the next wait looks at
    std::string m_strPartial;
    long long m_nOffset = 0;
};
