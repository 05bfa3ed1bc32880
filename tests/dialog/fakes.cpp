#include "fakes.h"

#include "module/module.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// A run that no script stops would spin forever; this much fake time ends it as a failure.
constexpr std::uint64_t FAKE_TIME_LIMIT_MS = std::uint64_t{10} * 60 * 1000;
// No event burst in these tests comes near this; more means events feed themselves.
constexpr int MAX_DELIVERIES_PER_DISPATCH = 1000;

bool StartsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

} // namespace

void CRecorderWindow::ClickAt(std::uint64_t ms, int id) {
    m_events.emplace(ms, [this, id] { Click(id); });
}

void CRecorderWindow::EditAt(std::uint64_t ms, int id, const std::string& text) {
    m_events.emplace(ms, [this, id, text] {
        m_log.push_back("> edit " + std::to_string(id) + " " + text);
        m_texts[id] = text;
    });
}

void CRecorderWindow::ActionAt(std::uint64_t ms, std::function<void()> action) {
    m_events.emplace(ms, std::move(action));
}

void CRecorderWindow::Click(int id) {
    // The real dialog drops a click that reaches a disabled button.
    if (!m_enabled[id]) {
        m_log.push_back("> dropped click " + std::to_string(id));
        return;
    }
    m_log.push_back("> click " + std::to_string(id));
    if (id == IDC_ACTIVE && monitor != nullptr)
        monitor->OnActive();
    else if (id == IDOK)
        ++exitClicks;
}

void CRecorderWindow::DeliverDue() {
    for (int delivered = 0;; ++delivered) {
        if (delivered == MAX_DELIVERIES_PER_DISPATCH) {
            ADD_FAILURE() << "events keep arriving at " << now << " ms";
            return;
        }
        const bool eventDue = !m_events.empty() && m_events.begin()->first <= now;
        const bool tickDue = timerRunning && m_nextTick <= now;
        if (!eventDue && !tickDue)
            return;
        if (eventDue && (!tickDue || m_events.begin()->first <= m_nextTick)) {
            auto deliver = std::move(m_events.begin()->second);
            m_events.erase(m_events.begin());
            deliver();
        } else {
            // Ticks that fell due meanwhile coalesce into one, as a window timer's do.
            while (m_nextTick <= now)
                m_nextTick += m_timerPeriod;
            m_log.push_back("> tick");
            if (monitor != nullptr)
                monitor->OnTimer(MONITOR_TIMER_ID);
        }
    }
}

std::string CRecorderWindow::GetControlText(int id) {
    m_log.push_back("GetControlText " + std::to_string(id));
    return CMemoryWindow::GetControlText(id);
}

void CRecorderWindow::SetControlText(int id, const std::string& text) {
    m_log.push_back("SetControlText " + std::to_string(id) + " " + text);
    CMemoryWindow::SetControlText(id, text);
}

void CRecorderWindow::FocusControl(int id) {
    m_log.push_back("FocusControl " + std::to_string(id));
}

void CRecorderWindow::EnableButton(int id, bool enable) {
    m_log.push_back("EnableButton " + std::to_string(id) + (enable ? " 1" : " 0"));
    CMemoryWindow::EnableButton(id, enable);
}

void CRecorderWindow::SetButtonText(int id, const std::string& text) {
    m_log.push_back("SetButtonText " + std::to_string(id) + " " + text);
    CMemoryWindow::SetButtonText(id, text);
}

void CRecorderWindow::ShowMessage(const std::string& text) {
    m_log.push_back("ShowMessage " + text);
    if (onShowMessage)
        onShowMessage();
}

void CRecorderWindow::SetTimer(unsigned id, unsigned ms) {
    m_log.push_back("SetTimer " + std::to_string(id) + " " + std::to_string(ms));
    timerRunning = true;
    m_timerPeriod = ms;
    m_nextTick = now + ms;
}

void CRecorderWindow::KillTimer(unsigned id) {
    m_log.push_back("KillTimer " + std::to_string(id));
    timerRunning = false;
}

void CRecorderWindow::Sleep(unsigned ms) {
    m_log.push_back("Sleep " + std::to_string(ms));
    now += ms;
    if (now > FAKE_TIME_LIMIT_MS && g_bMonitoring != 0) {
        ADD_FAILURE() << "the run was never stopped";
        g_bMonitoring = 0;
    }
}

void CRecorderWindow::DispatchWaitingEvents() {
    m_log.push_back("DispatchWaitingEvents");
    DeliverDue();
}

bool CRecorderWindow::QueryFreeSpace(std::uint64_t& freeToCaller, std::uint64_t& total) {
    m_log.push_back("QueryFreeSpace");
    if (onDiskQuery)
        onDiskQuery();
    if (!diskOk)
        return false;
    freeToCaller = diskFree;
    total = diskTotal;
    return true;
}

CallLog WithoutTextCalls(const CallLog& log) {
    CallLog out;
    for (const std::string& entry : log)
        if (!StartsWith(entry, "GetControlText") && !StartsWith(entry, "SetControlText"))
            out.push_back(entry);
    return out;
}

void Append(CallLog& to, const CallLog& more) {
    to.insert(to.end(), more.begin(), more.end());
}

CallLog UartCalls(const CallLog& log) {
    CallLog out;
    for (const std::string& entry : log)
        if (StartsWith(entry, "uart "))
            out.push_back(entry);
    return out;
}

void MonitorFixture::SetUp() {
    uart.Install();
    ModuleClose();
    g_bMonitoring = 0;
    wnd.monitor = &monitor;
    monitor.InitRecord();
    log.clear();
}

void MonitorFixture::TearDown() {
    ModuleClose();
    CFakeUart::Remove();
    g_bMonitoring = 0;
}

void MonitorFixture::OpenConnection() {
    ASSERT_EQ(ModuleOpen(1, 9600, 1), MODULE_OK);
    log.clear();
}
