// The trend window as a person uses it, every key and click through the window system's
// queue: opened by F7 from the dialog, its controls by Tab, the latest values in words, the
// span keys, the read-out under the pointer, and with several modules the table's sorting and
// choice.
#include "app/monitordlg.h"
#include "app/trendwindow.h"
#include "helpers.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QRegularExpression>
#include <QTableView>
#include <QWindow>

#include <gtest/gtest.h>

#include <set>

namespace {

constexpr int WAIT_MS = 5000;
constexpr std::int64_t NOW_MS = 1798970400000;
constexpr std::int64_t HOUR_MS = 3600 * 1000;

QString AccessibleName(QWidget* w) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface == nullptr ? QString() : iface->text(QAccessible::Name);
}

void Activate(QWidget& w) {
    w.show();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(WaitUntil([&] { return w.isActiveWindow(); }, WAIT_MS));
}

// Presses Tab from `start` until the focus comes back to it: the widgets it visited.
std::vector<QWidget*> TabCycle(QWidget& window, QWidget* start) {
    start->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> seen{start};
    for (int i = 0; i < 20; ++i) {
        QWidget* before = QApplication::focusWidget();
        QueueKey(window.windowHandle(), Qt::Key_Tab);
        EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() != before; }, WAIT_MS));
        if (QApplication::focusWidget() == start)
            break;
        seen.push_back(QApplication::focusWidget());
    }
    return seen;
}

TEST(TrendFromTheDialog, F7OpensItAndEscClosesItAlone) {
    CMonitorDlg dlg;
    Activate(dlg);
    QueueKey(dlg.windowHandle(), Qt::Key_F7);
    CTrendWindow* trend = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] {
            trend = dlg.findChild<CTrendWindow*>(QStringLiteral("trend"));
            return trend != nullptr && trend->isVisible();
        },
        WAIT_MS));
    EXPECT_TRUE(trend->isWindow());
    Activate(*trend);
    QueueKey(trend->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(WaitUntil([&] { return !trend->isVisible(); }, WAIT_MS));
    EXPECT_TRUE(dlg.isVisible());
    // Again: the same window comes back.
    Activate(dlg);
    QueueKey(dlg.windowHandle(), Qt::Key_F7);
    EXPECT_TRUE(WaitUntil([&] { return trend->isVisible(); }, WAIT_MS));
    EXPECT_EQ(dlg.findChildren<CTrendWindow*>().size(), 1);
}

TEST(TrendReadingOfTick, AFailedReadOrQueryIsNoValue) {
    CMonitorRecord rec;
    rec.m_nTemperature = MONITOR_TEMP_READ_FAILED;
    rec.m_dwFreeDiskPct = 0;
    const struct {
        const char* name;
        ModuleStatus readStatus;
        bool diskQueryOk;
        std::int32_t shown;
        std::optional<std::int32_t> temperature;
        std::optional<std::uint32_t> freePct;
    } cases[] = {
        {"both good", MODULE_OK, true, 41, 41, 0u},
        {"a module that really reads 9999", MODULE_OK, true, 9999, 9999, 0u},
        {"failed read", MODULE_ERR_REPLY, true, MONITOR_TEMP_READ_FAILED, std::nullopt, 0u},
        {"failed query", MODULE_OK, false, 20, 20, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rec.m_nTemperature = c.shown;
        MonitorTickReport report;
        report.read = true;
        report.readStatus = c.readStatus;
        report.tempAlarm = 1;
        report.diskQueried = true;
        report.diskQueryOk = c.diskQueryOk;
        const TrendReading r = TrendReadingOfTick(rec, report, NOW_MS);
        EXPECT_EQ(r.timeMs, NOW_MS);
        EXPECT_EQ(r.temperature, c.temperature);
        EXPECT_EQ(r.freePct, c.freePct);
        EXPECT_TRUE(r.tempAlarm);
        EXPECT_FALSE(r.diskAlarm);
    }
}

TEST(TrendModuleRowOf, TheTableSaysWhatTheAlarmViewHolds) {
    CTrendTableModel model;
    model.SetModules({{4, "Kiln"}});
    const auto cell = [&](int column) {
        return model.index(0, column).data().toString().toStdString();
    };
    CAlarmViewModule m;
    m.address = 4;
    m.name = "Kiln";
    EXPECT_EQ(TrendModuleTitle(TrendModuleInfoOf(m)).toStdString(), "Kiln (address 4)");
    model.SetRow(0, TrendModuleRowOf(m));
    EXPECT_EQ(cell(CTrendTableModel::Temperature), "no reading yet");

    m.hasReading = true;
    m.readOk = false;
    m.temperature = MONITOR_TEMP_READ_FAILED;
    m.diskOk = true;
    m.freePct = 12;
    m.alarm[ALARM_VIEW_TEMPERATURE] = 1;
    m.state[ALARM_VIEW_TEMPERATURE] = MonitorAckState::Acknowledged;
    m.alarm[ALARM_VIEW_DISK] = 0;
    m.state[ALARM_VIEW_DISK] = MonitorAckState::ReturnedUnacknowledged;
    m.answering = false;
    model.SetRow(0, TrendModuleRowOf(m));
    EXPECT_EQ(cell(CTrendTableModel::Address), "4");
    EXPECT_EQ(cell(CTrendTableModel::Name), "Kiln");
    EXPECT_EQ(cell(CTrendTableModel::Temperature), "read failed");
    EXPECT_EQ(cell(CTrendTableModel::FreeShare), "12 %");
    EXPECT_EQ(cell(CTrendTableModel::TempAlarm), "on (alarm on, acknowledged)");
    EXPECT_EQ(cell(CTrendTableModel::DiskAlarm), "off (alarm over, not acknowledged)");
    EXPECT_EQ(cell(CTrendTableModel::Answering), "no");
}

TrendReading Reading(std::int64_t timeMs, std::optional<std::int32_t> temp,
                     std::optional<std::uint32_t> free, bool tempAlarm = false,
                     bool diskAlarm = false) {
    return {timeMs, temp, free, tempAlarm, diskAlarm};
}

// A shown window watching three modules at 30, 50 and 10 C.
class TrendWindow : public testing::Test {
protected:
    void SetUp() override {
        m_w.SetModules({{1, ""}, {2, "Dryer"}, {3, ""}});
        const std::int32_t temps[] = {30, 50, 10};
        for (std::size_t m = 0; m < 3; ++m) {
            m_w.AddReading(m, Reading(NOW_MS, temps[m], 80u));
            TrendModuleRow row;
            row.temperature = temps[m];
            row.freePct = 80u;
            m_w.SetModuleRow(m, row);
        }
        Activate(m_w);
    }
    QWindow* Window() { return m_w.windowHandle(); }
    // The addresses down the table, as it shows them.
    QStringList Addresses() {
        QStringList list;
        QAbstractItemModel* model = m_w.Table()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            list << model->index(r, CTrendTableModel::Address).data().toString();
        return list;
    }
    // Clicks header `section` at `fraction` of its width (two clicks at one place in a row
    // would be a double click).
    void ClickHeader(int section, double fraction) {
        QHeaderView* header = m_w.Table()->horizontalHeader();
        const int x = header->sectionViewportPosition(section) +
                      static_cast<int>(header->sectionSize(section) * fraction);
        QueueClickAt(header->viewport(), QPoint(x, header->height() / 2));
    }

    CTrendWindow m_w;
};

TEST_F(TrendWindow, TabReachesEveryControlAndEachIsNamed) {
    const std::vector<QWidget*> cycle = TabCycle(m_w, m_w.SpanBox());
    const std::set<QWidget*> expected{m_w.SpanBox(), m_w.LatestLabel(), m_w.Plot(),
                                      m_w.ReadoutLabel(), m_w.Table()};
    EXPECT_EQ(std::set<QWidget*>(cycle.begin(), cycle.end()), expected);
    EXPECT_EQ(cycle.size(), expected.size());
    for (QWidget* w : cycle) {
        SCOPED_TRACE(w->metaObject()->className());
        EXPECT_FALSE(AccessibleName(w).trimmed().isEmpty());
    }
    EXPECT_EQ(AccessibleName(m_w.Plot()).toStdString(), "Trend of Module 1");
    EXPECT_FALSE(m_w.Plot()->accessibleDescription().isEmpty());
}

TEST_F(TrendWindow, WithOneModuleThereIsNoTable) {
    m_w.SetModules({{7, ""}});
    EXPECT_FALSE(m_w.Table()->isVisible());
    const std::vector<QWidget*> cycle = TabCycle(m_w, m_w.SpanBox());
    EXPECT_EQ(std::count(cycle.begin(), cycle.end(), m_w.Table()), 0);
    EXPECT_EQ(cycle.size(), 4u);
    m_w.SetModules({{1, ""}, {2, ""}});
    EXPECT_TRUE(m_w.Table()->isVisible());
}

TEST(TrendWindowText, TheLatestValuesInWords) {
    const struct {
        const char* name;
        TrendModuleInfo module;
        TrendReading reading;
        const char* text;
    } cases[] = {
        {"normal",
         {1, ""},
         Reading(NOW_MS, 35, 80u),
         "Module 1: 35 °C, 80 % free, temperature alarm off, disk alarm off"},
        {"failed",
         {1, ""},
         Reading(NOW_MS, std::nullopt, std::nullopt, true, true),
         "Module 1: temperature read failed, free share unknown, temperature alarm on, disk "
         "alarm on"},
        {"named",
         {3, "Furnace"},
         Reading(NOW_MS, -5, 19u, false, true),
         "Furnace (address 3): -5 °C, 19 % free, temperature alarm off, disk alarm on"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTrendWindow w;
        w.SetModules({c.module});
        EXPECT_EQ(w.LatestLabel()->text().toStdString(),
                  TrendModuleTitle(c.module).toStdString() + ": no reading yet");
        // Fed while hidden, right once shown.
        w.AddReading(0, Reading(NOW_MS - 1000, 20, 50u));
        w.AddReading(0, c.reading);
        w.show();
        EXPECT_EQ(w.LatestLabel()->text().toStdString(), c.text);
        EXPECT_EQ(AccessibleName(w.LatestLabel()).toStdString(), c.text);
    }
}

TEST_F(TrendWindow, KeysChooseTheSpan) {
    const struct {
        int key;
        const char* text;
        int hours;
    } steps[] = {{Qt::Key_3, "3", 6},     {Qt::Key_Plus, "+", 12},  {Qt::Key_Plus, "+", 24},
                 {Qt::Key_Plus, "+", 24}, {Qt::Key_Minus, "-", 12}, {Qt::Key_1, "1", 1},
                 {Qt::Key_Minus, "-", 1}, {Qt::Key_5, "5", 24}};
    m_w.Plot()->setFocus();
    for (const auto& s : steps) {
        SCOPED_TRACE(s.text);
        QueueKey(Window(), s.key, QString::fromLatin1(s.text));
        EXPECT_TRUE(WaitUntil([&] { return m_w.Plot()->SpanMs() == s.hours * HOUR_MS; }, WAIT_MS))
            << m_w.Plot()->SpanMs();
    }
    // The span box itself, by its arrow keys.
    m_w.SpanBox()->setFocus();
    QueueKey(Window(), Qt::Key_Up);
    EXPECT_TRUE(WaitUntil([&] { return m_w.Plot()->SpanMs() == 12 * HOUR_MS; }, WAIT_MS));
    EXPECT_EQ(m_w.SpanBox()->currentText().toStdString(), "last 12 h");
}

TEST_F(TrendWindow, ThePointerAndTheArrowKeysReadOutTheValues) {
    // The hour before the fixture's reading of module 1: 35 C in its first half, failed reads
    // in its second.
    for (std::int64_t s = 3600; s >= 1; --s)
        m_w.AddReading(0, Reading(NOW_MS - s * 1000,
                                  s >= 1800 ? std::optional<std::int32_t>(35) : std::nullopt, 80u,
                                  s < 1800, false));
    CTrendPlot* plot = m_w.Plot();
    QLabel* readout = m_w.ReadoutLabel();
    const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d, "));
    const QPoint left(plot->width() / 4, plot->height() / 3);
    QueueMouseMove(plot, left);
    ASSERT_TRUE(WaitUntil([&] { return readout->text().contains(QStringLiteral("°C")); }, WAIT_MS))
        << readout->text().toStdString();
    EXPECT_TRUE(time.match(readout->text()).hasMatch()) << readout->text().toStdString();
    EXPECT_TRUE(readout->text().endsWith(QStringLiteral(", 35 °C, 80 % free")))
        << readout->text().toStdString();
    QueueMouseMove(plot, QPoint(plot->width() * 3 / 4, plot->height() / 3));
    EXPECT_TRUE(WaitUntil(
        [&] {
            return readout->text().endsWith(QStringLiteral(", temperature read failed, 80 % free"));
        },
        WAIT_MS))
        << readout->text().toStdString();
    EXPECT_EQ(AccessibleName(readout), readout->text());

    // The keyboard: Home to the first column, then Shift+Right on.
    plot->setFocus();
    QueueKey(Window(), Qt::Key_Home);
    EXPECT_TRUE(WaitUntil([&] { return plot->ReadoutColumn() == 0; }, WAIT_MS));
    EXPECT_TRUE(readout->text().endsWith(QStringLiteral(", 35 °C, 80 % free")));
    QueueKey(Window(), Qt::Key_Right, {}, Qt::ShiftModifier);
    EXPECT_TRUE(WaitUntil([&] { return plot->ReadoutColumn() == 10; }, WAIT_MS));
    // The last column holds the fixture's 30 C beside failed reads.
    QueueKey(Window(), Qt::Key_End);
    EXPECT_TRUE(WaitUntil(
        [&] { return readout->text().contains(QStringLiteral("30 °C (a read failed)")); }, WAIT_MS))
        << readout->text().toStdString();
}

TEST_F(TrendWindow, TheTableSortsByAClickOnAHeaderAndByKeyboard) {
    EXPECT_EQ(Addresses(), (QStringList{"1", "2", "3"}));
    ClickHeader(CTrendTableModel::Temperature, 0.3);
    EXPECT_TRUE(WaitUntil(
        [&] {
            return Addresses() == QStringList{"3", "1", "2"};
        },
        WAIT_MS))
        << Addresses().join(' ').toStdString();
    ClickHeader(CTrendTableModel::Temperature, 0.7);
    EXPECT_TRUE(WaitUntil(
        [&] {
            return Addresses() == QStringList{"2", "1", "3"};
        },
        WAIT_MS))
        << Addresses().join(' ').toStdString();

    // S sorts by the current cell's column, again the other way round.
    QTableView* table = m_w.Table();
    table->setFocus();
    QueueKey(Window(), Qt::Key_Home);
    QueueKey(Window(), Qt::Key_S, QStringLiteral("s"));
    EXPECT_TRUE(WaitUntil(
        [&] {
            return Addresses() == QStringList{"1", "2", "3"};
        },
        WAIT_MS))
        << Addresses().join(' ').toStdString();
    EXPECT_EQ(table->currentIndex().column(), CTrendTableModel::Address);
    QueueKey(Window(), Qt::Key_S, QStringLiteral("s"));
    EXPECT_TRUE(WaitUntil(
        [&] {
            return Addresses() == QStringList{"3", "2", "1"};
        },
        WAIT_MS))
        << Addresses().join(' ').toStdString();
}

TEST_F(TrendWindow, ChoosingARowByKeyboardShowsThatModuleAndSaysSo) {
    std::vector<std::size_t> chosen;
    QObject::connect(&m_w, &CTrendWindow::ModuleChosen,
                     [&](std::size_t module) { chosen.push_back(module); });
    // By temperature: modules 3 (10 C), 1 (30 C), 2 (50 C).
    m_w.Table()->sortByColumn(CTrendTableModel::Temperature, Qt::AscendingOrder);
    m_w.SetCurrentModule(2);
    EXPECT_TRUE(chosen.empty()) << "the owner's choice is not the person's";
    EXPECT_EQ(m_w.Table()->currentIndex().row(), 0);
    m_w.Table()->setFocus();
    const std::size_t down[] = {0, 1};
    for (const std::size_t module : down) {
        const std::size_t before = chosen.size();
        QueueKey(Window(), Qt::Key_Down);
        ASSERT_TRUE(WaitUntil([&] { return chosen.size() == before + 1; }, WAIT_MS));
        EXPECT_EQ(chosen.back(), module);
        EXPECT_EQ(m_w.CurrentModule(), module);
    }
    EXPECT_EQ(AccessibleName(m_w.Plot()).toStdString(), "Trend of Dryer (address 2)");
    EXPECT_EQ(m_w.LatestLabel()->text().toStdString(),
              "Dryer (address 2): 50 °C, 80 % free, temperature alarm off, disk alarm off");
}

} // namespace
