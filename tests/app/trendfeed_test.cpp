// The trend window as the dialog feeds it: several modules on one line chosen in its table,
// the fields showing and editing the chosen one; its past filled from the history file.
#include "app/monitordlg.h"
#include "app/trendwindow.h"
#include "common/simprocess.h"
#include "helpers.h"
#include "module/module.h"
#include "runtime/history.h"

#include <QApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <fstream>

namespace {

constexpr int WAIT_MS = 10000;

QString Text(CMonitorDlg& dlg, int id) {
    return dlg.Edit(id)->text();
}

// Three modules on the simulator's line (module 3 at 45 C, the others at 25 C) in a dialog
// that runs them.
class TrendLine : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartOnCom(m_sim, {QStringLiteral("--address"), QStringLiteral("1-3")}));
        ASSERT_TRUE(m_sim.Control(QStringLiteral("@3 temp 45"), QStringLiteral("@3 temp 45")));
        MonitorLineSettings line;
        for (std::uint32_t address : {1U, 2U, 3U}) {
            MonitorModuleSettings module;
            module.address = address;
            module.name = "Kiln " + std::to_string(address);
            line.modules.push_back(module);
        }
        m_dlg.m_alarmView.SetModules({{1, "Kiln 1"}, {2, "Kiln 2"}, {3, "Kiln 3"}});
        m_dlg.m_monitor.SetLine(line);
        m_dlg.show();
        QApplication::setActiveWindow(&m_dlg);
        ASSERT_TRUE(WaitUntil([&] { return m_dlg.isActiveWindow(); }, WAIT_MS));
    }
    SimProcess m_sim;
    CMonitorDlg m_dlg;
    CRunWatchdog m_watchdog{m_dlg, 90};
};

TEST_F(TrendLine, TheTableChoosesTheModuleTheFieldsShowAndEdit) {
    CTrendWindow* trend = m_dlg.Trend();
    // Steps run from within the run's wait loop, as the person's keys reach it.
    CScript script(m_dlg);
    script.Step("readings of modules 1 and 3", [&] {
        return m_dlg.m_alarmView.Module(2).hasReading && m_dlg.m_alarmView.Module(0).hasReading;
    });
    script.Step(
        "F7", [] { return true; },
        [&] {
            EXPECT_EQ(Text(m_dlg, IDC_ADDRESS), "1");
            EXPECT_EQ(Text(m_dlg, IDC_TEMPERATURE), "25");
            QueueKey(m_dlg.windowHandle(), Qt::Key_F7);
        });
    script.Step(
        "the table, Down twice", [&] { return trend->isVisible(); },
        [&] {
            EXPECT_TRUE(trend->Table()->isVisible()) << "several modules: the table shows";
            QApplication::setActiveWindow(trend);
            trend->Table()->setFocus();
            for (int i = 0; i < 2; ++i)
                QueueKey(trend->windowHandle(), Qt::Key_Down);
        });
    script.Step(
        "module 3 shown", [&] { return Text(m_dlg, IDC_TEMPERATURE) == "45"; },
        [&] {
            EXPECT_EQ(m_dlg.m_monitor.Chosen(), 2U);
            EXPECT_EQ(Text(m_dlg, IDC_ADDRESS), "3");
            EXPECT_EQ(Text(m_dlg, IDC_TEMP_ALARM), "1");
            EXPECT_EQ(m_dlg.Edit(IDC_TEMPERATURE)->property("alarmMark").toString(),
                      "unacknowledged")
                << "the marks follow the chosen module";
            // Its maximum raised in the field: its alarm goes off, module 1's limit stays.
            m_dlg.Edit(IDC_MAX_TEMP)->setText(QStringLiteral("50"));
        });
    script.Step("its alarm off", [&] {
        return Text(m_dlg, IDC_TEMP_ALARM) == "0" &&
               m_sim.CountLines(QStringLiteral("@3 out 0 0")) > 0;
    });
    script.Step(
        "stop", [] { return true; }, [&] { QueueClick(m_dlg.m_btnActive); });
    QTimer::singleShot(0, m_dlg.m_btnActive, &QPushButton::click);
    EXPECT_TRUE(
        WaitUntil([&] { return script.Finished() && !m_dlg.m_monitor.IsInActive(); }, 60000));
    EXPECT_EQ(script.m_failedStep, "") << m_sim.Tail().toStdString();
    EXPECT_EQ(m_dlg.m_monitor.Line().modules[2].maxTemp, 50U);
    EXPECT_EQ(m_dlg.m_monitor.Line().modules[0].maxTemp, 40U);
    EXPECT_GT(trend->Series(2).Size(), 0U) << "each module's readings are its own";
}

TEST(TrendFromTheHistory, TheFirstOpeningFillsTheLastHourBeforeThisProgramsReadings) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("h.csv")).toStdString();
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    {
        std::ofstream out(path, std::ios::binary);
        out << HISTORY_HEADER;
        for (int minute = 90; minute >= 1; --minute) {
            HistoryRow row;
            row.timeMs = now - minute * 60000LL + 30000; // half a minute from the edge
            row.address = 1;
            row.temperature = minute < 10 ? 50 : 30;
            row.freePct = 70;
            row.tempAlarm = minute < 10 ? 1 : 0;
            row.diskAlarm = 0;
            out << HistoryFormatRow(row);
        }
        HistoryRow other; // another module's row is not module 1's
        other.timeMs = now - 60000;
        other.address = 7;
        other.temperature = 99;
        out << HistoryFormatRow(other);
    }
    CMonitorDlg dlg;
    dlg.SetHistoryFile(path);
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    ASSERT_TRUE(WaitUntil([&] { return dlg.isActiveWindow(); }, WAIT_MS));
    QueueKey(dlg.windowHandle(), Qt::Key_F7);
    ASSERT_TRUE(WaitUntil([&] { return dlg.Trend()->isVisible(); }, WAIT_MS));
    const CTrendSeries& series = dlg.Trend()->Series(0);
    EXPECT_EQ(series.Size(), 60U) << "the last hour's rows of module 1";
    dlg.Trend()->close();
    // A second opening reads nothing again.
    QApplication::setActiveWindow(&dlg);
    ASSERT_TRUE(WaitUntil([&] { return dlg.isActiveWindow(); }, WAIT_MS));
    QueueKey(dlg.windowHandle(), Qt::Key_F7);
    ASSERT_TRUE(WaitUntil([&] { return dlg.Trend()->isVisible(); }, WAIT_MS));
    EXPECT_EQ(dlg.Trend()->Series(0).Size(), 60U);
}

} // namespace
