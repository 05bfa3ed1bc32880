// The trend window: a module's readings of the last hours as a plot, its latest values as
// text, and with several modules a table of them all to choose from. Its owner feeds it; it
// keeps a day of readings per module and draws only while it is shown.
#pragma once

#include "app/alarmview.h"
#include "app/trendplot.h"
#include "app/trendseries.h"
#include "app/trendtable.h"
#include "monitor/listener.h"

#include <QWidget>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class QComboBox;
class QLabel;
class QSortFilterProxyModel;
class QTableView;

// The spans the window offers, in hours.
constexpr std::array<int, 5> TREND_SPAN_HOURS = {1, 2, 6, 12, 24};

// The reading of a tick that read the temperature, at `timeMs`: the record's values, with a
// failed read or query as none (the 9999 a failed read shows is no temperature).
TrendReading TrendReadingOfTick(const CMonitorRecord& rec, const MonitorTickReport& report,
                                std::int64_t timeMs);

// Module `m` of the alarm view as the trend window's table names it.
TrendModuleInfo TrendModuleInfoOf(const CAlarmViewModule& m);
// Module `m` of the alarm view as a row of the trend window's table.
TrendModuleRow TrendModuleRowOf(const CAlarmViewModule& m);

class CTrendWindow : public QWidget {
    Q_OBJECT
public:
    // A top-level window owned by `parent`, with one module at address 1 until told otherwise;
    // the caller shows it.
    explicit CTrendWindow(QWidget* parent = nullptr);

    // The modules watched, in the line's order; forgets all readings.
    void SetModules(const std::vector<TrendModuleInfo>& modules);
    // Keeps a reading of module `module`, live or from the past.
    void AddReading(std::size_t module, const TrendReading& reading);
    // The limits drawn for module `module`.
    void SetLimits(std::size_t module, const TrendLimits& limits);
    // Module `module`'s row in the table.
    void SetModuleRow(std::size_t module, const TrendModuleRow& row);
    // Shows module `module`'s trend (and selects its row) without emitting ModuleChosen.
    void SetCurrentModule(std::size_t module);
    // The module the plot shows.
    std::size_t CurrentModule() const { return m_current; }
    // Shows the span TREND_SPAN_HOURS[index].
    void SetSpanIndex(int index);
    // The index into TREND_SPAN_HOURS of the span shown.
    int SpanIndex() const;

    // The readings kept for module `module`.
    const CTrendSeries& Series(std::size_t module) const { return m_series.at(module); }
    // The latest values of the current module in words.
    QString LatestText() const;

    // The controls, for the owner's and the tests' eyes.
    CTrendPlot* Plot() const { return m_pPlot; }
    QComboBox* SpanBox() const { return m_pSpan; }
    QLabel* LatestLabel() const { return m_pLatest; }
    QLabel* ReadoutLabel() const { return m_pReadout; }
    QTableView* Table() const { return m_pTable; }

signals:
    // The person chose module `module` in the table.
    void ModuleChosen(std::size_t module);

protected:
    void showEvent(QShowEvent* event) override;
    // S in the table sorts by the current column, again the other way round.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void AddShortcuts();
    // Redraws what shows the current module, when the window is shown.
    void Refresh();
    void OnCurrentRowChanged(const QModelIndex& current);
    // Selects the table's row of module `module`.
    void SelectRow(std::size_t module);
    void SortByKeyboard();
    // Fits the table's columns to what they may ever show, once: fitting them at every row's
    // change measures every cell's text each time.
    void FitColumns();

    std::vector<TrendModuleInfo> m_modules;
    std::vector<CTrendSeries> m_series;
    std::vector<TrendLimits> m_limits;
    std::size_t m_current = 0;
    std::int64_t m_newestMs = 0; // of all readings: the end of the span shown
    bool m_bSelecting = false;   // the row changes by SetCurrentModule, not the person

    CTrendPlot* m_pPlot = nullptr;
    QComboBox* m_pSpan = nullptr;
    QLabel* m_pLatest = nullptr;
    QLabel* m_pReadout = nullptr;
    QTableView* m_pTable = nullptr;
    CTrendTableModel* m_pModel = nullptr;
    QSortFilterProxyModel* m_pSorted = nullptr;
};
