// The table of modules' rows and their texts.
#include "app/trendtable.h"

#include <limits>

namespace {

QString AlarmText(bool on, MonitorAckState state) {
    return QStringLiteral("%1 (%2)").arg(on ? QStringLiteral("on") : QStringLiteral("off"),
                                         QString::fromUtf8(MonitorAckStateText(state)));
}

// Alarms that ask for attention sort after quiet ones.
int AlarmRank(bool on, MonitorAckState state) {
    return (on ? 8 : 0) + static_cast<int>(state);
}

} // namespace

QString TrendModuleTitle(const TrendModuleInfo& info) {
    if (info.name.empty())
        return QStringLiteral("Module %1").arg(info.address);
    return QStringLiteral("%1 (address %2)")
        .arg(QString::fromStdString(info.name))
        .arg(info.address);
}

CTrendTableModel::CTrendTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void CTrendTableModel::SetModules(const std::vector<TrendModuleInfo>& modules) {
    beginResetModel();
    m_entries.clear();
    for (const TrendModuleInfo& info : modules)
        m_entries.push_back({info, {}, false});
    endResetModel();
}

void CTrendTableModel::SetRow(std::size_t module, const TrendModuleRow& row) {
    if (module >= m_entries.size())
        return;
    m_entries[module].row = row;
    m_entries[module].known = row.hasReading;
    const int r = static_cast<int>(module);
    emit dataChanged(index(r, Temperature), index(r, Answering));
}

QStringList CTrendTableModel::FixedTexts(int column) {
    QStringList texts{QStringLiteral("no reading yet")};
    switch (column) {
    case Temperature:
        texts << QStringLiteral("read failed") << QStringLiteral("-32768 °C");
        break;
    case FreeShare:
        texts << QStringLiteral("query failed") << QStringLiteral("100 %");
        break;
    case TempAlarm:
    case DiskAlarm:
        for (const MonitorAckState state :
             {MonitorAckState::Normal, MonitorAckState::Unacknowledged,
              MonitorAckState::Acknowledged, MonitorAckState::ReturnedUnacknowledged})
            texts << AlarmText(true, state) << AlarmText(false, state);
        break;
    case Answering:
        texts << QStringLiteral("yes") << QStringLiteral("no");
        break;
    default:
        return {};
    }
    return texts;
}

int CTrendTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

int CTrendTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Count;
}

QVariant CTrendTableModel::Text(const CEntry& e, int column) const {
    if (column == Address)
        return QString::number(e.info.address);
    if (column == Name)
        return QString::fromStdString(e.info.name);
    if (!e.known)
        return QStringLiteral("no reading yet");
    switch (column) {
    case Temperature:
        return e.row.temperature ? QStringLiteral("%1 °C").arg(*e.row.temperature)
                                 : QStringLiteral("read failed");
    case FreeShare:
        return e.row.freePct ? QStringLiteral("%1 %").arg(*e.row.freePct)
                             : QStringLiteral("query failed");
    case TempAlarm:
        return AlarmText(e.row.tempAlarm, e.row.tempState);
    case DiskAlarm:
        return AlarmText(e.row.diskAlarm, e.row.diskState);
    case Answering:
        return e.row.answering ? QStringLiteral("yes") : QStringLiteral("no");
    default:
        return {};
    }
}

QVariant CTrendTableModel::SortKey(const CEntry& e, int column) const {
    switch (column) {
    case Address:
        return static_cast<qulonglong>(e.info.address);
    case Temperature:
        // Failed and unknown readings sort below every temperature.
        return e.known && e.row.temperature ? static_cast<qlonglong>(*e.row.temperature)
                                            : std::numeric_limits<qlonglong>::min();
    case FreeShare:
        return e.known && e.row.freePct ? static_cast<qlonglong>(*e.row.freePct) : -1LL;
    case TempAlarm:
        return e.known ? AlarmRank(e.row.tempAlarm, e.row.tempState) : -1;
    case DiskAlarm:
        return e.known ? AlarmRank(e.row.diskAlarm, e.row.diskState) : -1;
    case Answering:
        return e.known ? static_cast<int>(e.row.answering) : -1;
    default:
        return Text(e, column);
    }
}

QVariant CTrendTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(m_entries.size()))
        return {};
    const CEntry& e = m_entries[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return Text(e, index.column());
    if (role == SORT_ROLE)
        return SortKey(e, index.column());
    if (role == Qt::TextAlignmentRole &&
        (index.column() == Address || index.column() == Temperature || index.column() == FreeShare))
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant CTrendTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Address:
        return QStringLiteral("Address");
    case Name:
        return QStringLiteral("Name");
    case Temperature:
        return QStringLiteral("Temperature");
    case FreeShare:
        return QStringLiteral("Free share");
    case TempAlarm:
        return QStringLiteral("Temperature alarm");
    case DiskAlarm:
        return QStringLiteral("Disk alarm");
    case Answering:
        return QStringLiteral("Answering");
    default:
        return {};
    }
}
