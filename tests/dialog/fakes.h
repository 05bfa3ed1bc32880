// Test doubles for the dialog's handlers: a recording window with a fake clock; the fake serial
// library is tests/common/fakeuart.h.
#pragma once

#include "app/memorywindow.h"
#include "app/monitor.h"
#include "common/fakeuart.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Records every window call into the log, keeps the controls as the in-memory window does, and
// has a fake clock that only Sleep advances. DispatchWaitingEvents delivers what is due by then:
// the timer's tick (one, however many periods passed) and scripted clicks, edits and actions.
class CRecorderWindow : public CMemoryWindow, public CMonitorDiskQuery {
public:
    explicit CRecorderWindow(CallLog& log) : m_log(log) {}

    // The monitor that receives ticks and clicks on Active.
    CMonitor* monitor = nullptr;

    std::uint64_t now = 0;
    bool timerRunning = false;

    // The fake disk.
    bool diskOk = true;
    std::uint64_t diskFree = 50;
    std::uint64_t diskTotal = 100;
    std::function<void()> onDiskQuery;
    // Runs inside ShowMessage, as events reach the program while a modal box is open.
    std::function<void()> onShowMessage;

    int exitClicks = 0;

    // Queues a click on button `id` at fake time `ms`; dropped if the button is disabled then.
    void ClickAt(std::uint64_t ms, int id);
    // Queues the user typing `text` into control `id` at fake time `ms`.
    void EditAt(std::uint64_t ms, int id, const std::string& text);
    // Queues an arbitrary event (e.g. the dialog being closed) at fake time `ms`.
    void ActionAt(std::uint64_t ms, std::function<void()> action);
    // A click delivered now, as the dialog's own event loop delivers it.
    void Click(int id);
    // Delivers every event due by now, as the dialog's own loop does; not logged as a call.
    void DeliverDue();

    std::string GetControlText(int id) override;
    void SetControlText(int id, const std::string& text) override;
    void FocusControl(int id) override;
    void EnableButton(int id, bool enable) override;
    void SetButtonText(int id, const std::string& text) override;
    void ShowMessage(const std::string& text) override;
    void SetTimer(unsigned id, unsigned ms) override;
    void KillTimer(unsigned id) override;
    void Sleep(unsigned ms) override;
    void DispatchWaitingEvents() override;
    bool QueryFreeSpace(std::uint64_t& freeToCaller, std::uint64_t& total) override;

private:
    CallLog& m_log;
    std::multimap<std::uint64_t, std::function<void()>> m_events;
    unsigned m_timerPeriod = 0;
    std::uint64_t m_nextTick = 0;
};

// Log entries that are not control text transfers (the loads' and shows' own entries).
CallLog WithoutTextCalls(const CallLog& log);
// Appends `more` to `to`.
void Append(CallLog& to, const CallLog& more);
// Only the serial library's entries.
CallLog UartCalls(const CallLog& log);

// A monitor over the recorder and the fake serial library, with the defaults shown, no
// connection open, no run active and an empty log.
class MonitorFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Opens the connection (COM 1, address 1) through the fake and clears the log.
    void OpenConnection();

    CallLog log;
    CFakeUart uart{log};
    CRecorderWindow wnd{log};
    CMonitor monitor{wnd, wnd};
};
