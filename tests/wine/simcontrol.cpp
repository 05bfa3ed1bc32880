// Control and log files of the simulator beside a test under Wine.
#include "simcontrol.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

std::string Env(const char* name) {
    // getenv gives null for an unset variable, which std::string must not be built from. It
    // becomes "", which Available reports as false.
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

constexpr auto POLL = std::chrono::milliseconds(5);

} // namespace

CSimControl::CSimControl()
    : m_strControl(Env("NORVAK_SIM_CONTROL")), m_strLog(Env("NORVAK_SIM_LOG")) {}

bool CSimControl::Available() const {
    return !m_strControl.empty() && !m_strLog.empty();
}

bool CSimControl::LinkPresent() {
    ReadNew();
    // Searches from the newest line back, so the latest "ready " or "hangup" decides. A log with
    // neither counts as no link.
    for (auto line = m_lines.rbegin(); line != m_lines.rend(); ++line) {
        if (line->rfind("ready ", 0) == 0)
            return true;
        if (*line == "hangup")
            return false;
    }
    return false;
}

void CSimControl::Send(const std::string& line) {
    // The stream is closed on return, which flushes the line to the file. Binary mode keeps the
    // line end a bare '\n' on Windows.
    std::ofstream out(m_strControl, std::ios::app | std::ios::binary);
    out << line << '\n';
}

void CSimControl::ReadNew() {
    std::ifstream in(m_strLog, std::ios::binary);
    if (!in)
        return;
    // Resumes after the bytes already taken, so each call adds only new text.
    in.seekg(m_nOffset);
    std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    m_nOffset += static_cast<long long>(chunk.size());
    m_strPartial += chunk;
    // Only finished lines move to m_lines. If a read ends at "temp 4", that stays in m_strPartial
    // until "5\n" arrives and completes "temp 45".
    for (std::size_t end = m_strPartial.find('\n'); end != std::string::npos;
         end = m_strPartial.find('\n')) {
        m_lines.push_back(m_strPartial.substr(0, end));
        m_strPartial.erase(0, end + 1);
    }
}

bool CSimControl::WaitForLine(const std::string& prefix, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        ReadNew();
        for (std::size_t i = m_nNext; i < m_lines.size(); ++i) {
            if (m_lines[i].compare(0, prefix.size(), prefix) == 0) {
                // A match uses up its line and those before it, so waits must follow log order. A
                // timeout leaves m_nNext where it was.
                m_nNext = i + 1;
                return true;
            }
        }
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(POLL);
    }
}

bool CSimControl::Control(const std::string& line, const std::string& logged, int timeoutMs) {
    // Must come before Send, or an identical confirmation from an earlier command could match at
    // once.
    SkipAll();
    Send(line);
    return WaitForLine(logged, timeoutMs);
}

void CSimControl::SkipAll() {
    ReadNew();
    m_nNext = m_lines.size();
}

std::string CSimControl::Tail(std::size_t count) {
    ReadNew();
    std::string text;
    // Compares before subtracting because the sizes are unsigned: 5 lines with a count of 20 start
    // at 0 instead of wrapping round.
    const std::size_t first = m_lines.size() > count ? m_lines.size() - count : 0;
    for (std::size_t i = first; i < m_lines.size(); ++i)
        text += "  sim: " + m_lines[i] + "\n";
    return text;
}

bool CSimControl::ResetToHealthy() {
    if (!LinkPresent() && !Control("reappear", "ready "))
        return false;
    return Control("fault off", "fault all off") && Control("temp 25", "temp 25");
}
