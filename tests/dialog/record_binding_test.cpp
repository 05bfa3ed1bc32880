// The record's defaults shown in the controls, and its two transfers over control texts.
#include "fakes.h"

#include "app/record_binding.h"
#include "monitor/record.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class MonitorRecordTest : public MonitorFixture {};

TEST_F(MonitorRecordTest, DefaultsShownAsTextInTableOrder) {
    monitor.InitRecord();
    const CallLog expected = {
        "SetControlText 1002 1",  "SetControlText 1001 9600", "SetControlText 1000 1",
        "SetControlText 1007 0",  "SetControlText 1006 0",    "SetControlText 1005 20",
        "SetControlText 1004 40", "SetControlText 1008 0",    "SetControlText 1009 0",
    };
    EXPECT_EQ(log, expected);
}

// One distinct value per field, none equal to its default.
std::string NewText(int index) {
    return std::to_string(1000 + index);
}

TEST_F(MonitorRecordTest, LoadStopsAtFirstControlThatHoldsNoNumber) {
    // The message names the bad field by the window's label for it.
    for (const MonitorBinding& binding : g_monitorBindings)
        wnd.m_labels[binding.controlId] = "field " + std::to_string(binding.controlId);
    for (int bad = 0; bad < MONITOR_BINDING_COUNT; ++bad) {
        SCOPED_TRACE("bad control " + std::to_string(g_monitorBindings[bad].controlId));
        CMonitorRecord old;
        MonitorSetDefaults(old);
        monitor.m_rec = old;
        for (int i = 0; i < MONITOR_BINDING_COUNT; ++i)
            wnd.m_texts[g_monitorBindings[i].controlId] = i == bad ? "4O" : NewText(i);
        log.clear();

        EXPECT_FALSE(monitor.Load());

        for (int i = 0; i < MONITOR_BINDING_COUNT; ++i) {
            const MonitorBinding& binding = g_monitorBindings[i];
            const std::int64_t expected =
                i < bad ? std::stoll(NewText(i)) : MonitorFieldValue(old, binding);
            EXPECT_EQ(MonitorFieldValue(monitor.m_rec, binding), expected) << "field " << i;
        }
        // The controls are read in table order up to the bad one, then one message, then
        // the focus goes to that control.
        CallLog expected;
        for (int i = 0; i <= bad; ++i)
            expected.push_back("GetControlText " + std::to_string(g_monitorBindings[i].controlId));
        expected.push_back("ShowMessage field " + std::to_string(g_monitorBindings[bad].controlId) +
                           ": " + MONITOR_NUMBER_MESSAGE);
        expected.push_back("FocusControl " + std::to_string(g_monitorBindings[bad].controlId));
        EXPECT_EQ(log, expected);
        // The bad text is left for the user to correct.
        EXPECT_EQ(wnd.m_texts[g_monitorBindings[bad].controlId], "4O");
    }
}

TEST_F(MonitorRecordTest, LoadRightAfterShowChangesNothing) {
    // A reading below zero is shown signed and loads back without a message.
    const CMonitorRecord records[] = {
        {0, 4294967295u, 255, 19, -5, 100, 9999, 1, 0},
        {1, 9600, 1, 0, INT32_MIN, 0, 4294967295u, 0, 1},
        {1, 9600, 1, 100, INT32_MAX, 20, 40, 1, 1},
        {1, 9600, 1, 20, static_cast<std::int32_t>(MONITOR_TEMP_READ_FAILED), 20, 40, 1, 0},
    };
    for (const CMonitorRecord& shown : records) {
        SCOPED_TRACE(shown.m_nTemperature);
        monitor.m_rec = shown;
        monitor.Show();
        EXPECT_EQ(wnd.m_texts[IDC_TEMPERATURE], std::to_string(shown.m_nTemperature));
        monitor.m_rec = {};
        log.clear();

        EXPECT_TRUE(monitor.Load());

        for (const MonitorBinding& binding : g_monitorBindings)
            EXPECT_EQ(MonitorFieldValue(monitor.m_rec, binding), MonitorFieldValue(shown, binding))
                << binding.controlId;
        EXPECT_EQ(WithoutTextCalls(log), CallLog{});
    }
}

TEST_F(MonitorRecordTest, LoadTakesEveryFieldFromItsOwnControl) {
    for (int i = 0; i < MONITOR_BINDING_COUNT; ++i)
        wnd.m_texts[g_monitorBindings[i].controlId] = NewText(i);
    ASSERT_TRUE(monitor.Load());
    const CMonitorRecord& r = monitor.m_rec;
    EXPECT_EQ(r.m_nAddress, 1000u);
    EXPECT_EQ(r.m_nBaud, 1001u);
    EXPECT_EQ(r.m_nComPort, 1002u);
    EXPECT_EQ(r.m_dwFreeDiskPct, 1003u);
    EXPECT_EQ(r.m_nTemperature, 1004);
    EXPECT_EQ(r.m_dwMinFreeDiskPct, 1005u);
    EXPECT_EQ(r.m_nMaxTemp, 1006u);
    EXPECT_EQ(r.m_nTempAlarm, 1007u);
    EXPECT_EQ(r.m_nDiskAlarm, 1008u);
}

} // namespace
