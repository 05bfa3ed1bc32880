// What a watcher beside the window is told of a run, in order with the serial exchanges.
#include "fakes.h"

#include "module/module.h"
#include "monitor/listener.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Writes each event into the call log as "listener ...".
class CRecordingListener : public CMonitorListener {
public:
    explicit CRecordingListener(CallLog& log) : m_log(log) {}

    void OnRunStarted(const CMonitorRecord& rec) override {
        m_log.push_back("listener started max=" + std::to_string(rec.m_nMaxTemp));
    }
    void OnStartFailed(ModuleStatus status, const std::string& message) override {
        m_log.push_back("listener failed " + std::to_string(status) + " " +
                        message.substr(0, message.find('\n')));
    }
    void OnTick(const CMonitorRecord& rec, const MonitorTickReport& report) override {
        std::string line = "listener tick read=" + std::to_string(report.readStatus) +
                           " t=" + std::to_string(rec.m_nTemperature);
        if (report.tempOutputSent)
            line += " out0=" + std::to_string(report.tempOutputStatus);
        if (report.diskOutputSent)
            line += " out1=" + std::to_string(report.diskOutputStatus);
        line += report.complete ? " complete" : " cut";
        m_log.push_back(line);
    }
    void OnRunStopped(const CMonitorRecord& /*rec*/) override {
        m_log.push_back("listener stopped");
    }

private:
    CallLog& m_log;
};

// The log's serial and listener entries only.
CallLog Events(const CallLog& log) {
    CallLog events;
    for (const std::string& entry : log)
        if (entry.rfind("uart ", 0) == 0 || entry.rfind("listener ", 0) == 0)
            events.push_back(entry);
    return events;
}

class MonitorListenerTest : public MonitorFixture {
protected:
    void SetUp() override {
        MonitorFixture::SetUp();
        monitor.AddListener(listener);
    }
    CRecordingListener listener{log};
};

TEST_F(MonitorListenerTest, ARunIsToldInOrder) {
    uart.readReplies = {"!2D"};    // 45: over the maximum
    uart.setResults = {106, 0, 0}; // the first command for output 0 is refused
    wnd.ClickAt(2550, IDC_ACTIVE);

    wnd.Click(IDC_ACTIVE);

    const CallLog expected = {
        "uart open 1 9600 8 0 0",
        "uart exchange #010000",
        "listener started max=40",
        "uart exchange ~0175",
        "uart exchange #011001",
        "listener tick read=0 t=45 out0=106 complete",
        "uart exchange ~0175",
        "uart exchange #011000",
        "listener tick read=0 t=25 out0=0 complete",
        "uart close 1",
        "listener stopped",
    };
    EXPECT_EQ(Events(log), expected);
}

TEST_F(MonitorListenerTest, AFailedStartIsToldWithItsMessage) {
    uart.openResult = 3;

    wnd.Click(IDC_ACTIVE);

    const CallLog expected = {
        "uart open 1 9600 8 0 0",
        "listener failed 3 Norvak Initialize Error! Error Code=3",
    };
    EXPECT_EQ(Events(log), expected);
}

TEST_F(MonitorListenerTest, ATickCutShortByAStopIsToldAsCut) {
    OpenConnection();
    g_bMonitoring = 1;
    uart.onExchange = [](const std::string&) { g_bMonitoring = 0; };

    monitor.OnTimer(MONITOR_TIMER_ID);

    const CallLog expected = {"uart exchange ~0175", "listener tick read=0 t=25 cut"};
    EXPECT_EQ(Events(log), expected);
}

} // namespace
