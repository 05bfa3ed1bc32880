// What the person is shown: readings, states and the worst of them, as ticks and
// acknowledgements come.
#include "app/alarmview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records what the observers are told.
class CRecorder : public CAlarmViewObserver {
public:
    void OnAlarmStateChanged(const CAlarmViewChange& change) override { changes.push_back(change); }
    void OnModuleUpdated(std::size_t index) override { updated.push_back(index); }

    std::vector<CAlarmViewChange> changes;
    std::vector<std::size_t> updated;
};

// A complete tick of `temperature` (a failed read when `readOk` is false) deciding the alarms.
void Tick(CAlarmView& view, std::size_t index, std::int32_t temperature, bool tempAlarm,
          bool diskAlarm, bool readOk = true) {
    CMonitorRecord rec;
    rec.m_nTemperature = readOk ? temperature : MONITOR_TEMP_READ_FAILED;
    rec.m_dwFreeDiskPct = 80;
    MonitorTickReport report;
    report.read = true;
    report.readStatus = readOk ? MODULE_OK : 6;
    report.tempChecked = true;
    report.tempAlarm = tempAlarm ? 1 : 0;
    report.diskQueried = true;
    report.diskQueryOk = true;
    report.diskAlarm = diskAlarm ? 1 : 0;
    report.complete = true;
    view.TakeTick(index, rec, report);
}

TEST(AlarmView, AnAlarmThatClearedUnseenStaysUntilAcknowledgedAndTheWorstFollows) {
    CAlarmView view;
    CRecorder recorder;
    view.AddObserver(recorder);

    Tick(view, 0, 35, false, false);
    EXPECT_EQ(view.Worst(), AlarmViewWorst::Normal);
    EXPECT_TRUE(recorder.changes.empty());

    Tick(view, 0, 45, true, false);
    ASSERT_EQ(recorder.changes.size(), 1U);
    EXPECT_EQ(recorder.changes[0].alarm, ALARM_VIEW_TEMPERATURE);
    EXPECT_EQ(recorder.changes[0].after, MonitorAckState::Unacknowledged);
    EXPECT_EQ(view.Worst(), AlarmViewWorst::Unacknowledged);

    Tick(view, 0, 35, false, false);
    EXPECT_EQ(view.Module(0).state[ALARM_VIEW_TEMPERATURE],
              MonitorAckState::ReturnedUnacknowledged);
    EXPECT_EQ(view.Worst(), AlarmViewWorst::Unacknowledged);

    EXPECT_TRUE(view.AcknowledgeAll());
    EXPECT_EQ(view.Module(0).state[ALARM_VIEW_TEMPERATURE], MonitorAckState::Normal);
    EXPECT_EQ(view.Worst(), AlarmViewWorst::Normal);
    EXPECT_FALSE(view.AcknowledgeAll()) << "nothing left to acknowledge";

    Tick(view, 0, 35, false, true);
    EXPECT_TRUE(view.Acknowledge(0, ALARM_VIEW_DISK));
    EXPECT_EQ(view.Worst(), AlarmViewWorst::Acknowledged);
    EXPECT_FALSE(view.Acknowledge(0, ALARM_VIEW_DISK)) << "already acknowledged";
    EXPECT_EQ(recorder.changes.back().after, MonitorAckState::Acknowledged);
}

TEST(AlarmView, AFailedReadIsNotAnsweringBelowAnUnacknowledgedAlarm) {
    CAlarmView view;
    view.SetModules({{1, "Kiln 1"}, {2, "Kiln 2"}});

    Tick(view, 1, 0, true, false, false);
    EXPECT_FALSE(view.Module(1).answering);
    EXPECT_EQ(view.Worst(), AlarmViewWorst::Unacknowledged);
    view.AcknowledgeAll();
    EXPECT_EQ(view.Worst(), AlarmViewWorst::NotAnswering)
        << "acknowledged, the module still silent";

    Tick(view, 1, 30, false, false);
    view.SetAnswering(0, false);
    EXPECT_EQ(view.Worst(), AlarmViewWorst::NotAnswering) << "the line's word for module 1";
    view.SetAnswering(0, true);
    EXPECT_EQ(view.Worst(), AlarmViewWorst::Normal);
}

TEST(AlarmView, ATickThatStoppedBeforeAStepLeavesThatAlarmAsItWas) {
    CAlarmView view;
    Tick(view, 0, 45, true, true);
    CMonitorRecord rec;
    rec.m_nTemperature = 30;
    MonitorTickReport report;
    report.read = true;
    report.tempChecked = true; // the run stopped before the disk step
    view.TakeTick(0, rec, report);
    EXPECT_EQ(view.Module(0).state[ALARM_VIEW_TEMPERATURE],
              MonitorAckState::ReturnedUnacknowledged);
    EXPECT_EQ(view.Module(0).state[ALARM_VIEW_DISK], MonitorAckState::Unacknowledged);
    EXPECT_EQ(view.Module(0).alarm[ALARM_VIEW_DISK], 1U);
}

TEST(AlarmView, TheModuleLineSaysWhatIsShown) {
    struct LineCase {
        std::int32_t temperature;
        bool readOk;
        bool tempAlarm;
        const char* line;
    };
    const LineCase cases[] = {
        {35, true, false, "Module 5 (Kiln 2): 35 C, 80 % free"},
        {-3, true, false, "Module 5 (Kiln 2): -3 C, 80 % free"},
        {45, true, true,
         "Module 5 (Kiln 2): 45 C, 80 % free; temperature alarm on, not acknowledged"},
        {0, false, true,
         "Module 5 (Kiln 2): read failed (code 6), 80 % free; temperature alarm on, not "
         "acknowledged"},
    };
    for (const LineCase& c : cases) {
        CAlarmView view;
        view.SetModules({{5, "Kiln 2"}});
        Tick(view, 0, c.temperature, c.tempAlarm, false, c.readOk);
        EXPECT_EQ(AlarmViewModuleLine(view.Module(0)), c.line);
    }
    CAlarmView fresh;
    EXPECT_EQ(AlarmViewModuleLine(fresh.Module(0)), "Module 1: no reading yet");
}

} // namespace
