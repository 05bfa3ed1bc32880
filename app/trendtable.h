// The table of modules in the trend window: one row per module, as its owner last told it.
#pragma once

#include "monitor/ackstate.h"

#include <QAbstractTableModel>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Who a module is.
struct TrendModuleInfo {
    std::uint32_t address = 1;
    std::string name; // may be empty
};

// A module's row: its last values and its alarms as decided and as the person sees them.
struct TrendModuleRow {
    std::optional<std::int32_t> temperature; // empty when the last read failed
    std::optional<std::uint32_t> freePct;    // empty when the last query failed
    bool tempAlarm = false;
    MonitorAckState tempState = MonitorAckState::Normal;
    bool diskAlarm = false;
    MonitorAckState diskState = MonitorAckState::Normal;
    bool answering = true;
    bool hasReading = true; // false: the row says "no reading yet"
};

// "Module 3" or "Furnace (address 3)".
QString TrendModuleTitle(const TrendModuleInfo& info);

// The rows behind the table view, one per module in the modules' order.
class CTrendTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Address, Name, Temperature, FreeShare, TempAlarm, DiskAlarm, Answering, Count };
    // The role whose values sort a column: numbers where the column holds numbers.
    static constexpr int SORT_ROLE = Qt::UserRole;

    explicit CTrendTableModel(QObject* parent = nullptr);

    // One row per module, in the modules' order; the rows' values start empty.
    void SetModules(const std::vector<TrendModuleInfo>& modules);
    // Row `module`'s values.
    void SetRow(std::size_t module, const TrendModuleRow& row);

    // Every text column `column` can show but numbers and names, for fitting its width once.
    static QStringList FixedTexts(int column);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct CEntry {
        TrendModuleInfo info;
        TrendModuleRow row;
        bool known = false; // a row was given
    };
    QVariant Text(const CEntry& e, int column) const;
    QVariant SortKey(const CEntry& e, int column) const;

    std::vector<CEntry> m_entries;
};
