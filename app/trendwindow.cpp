// The trend window's controls, keys and feeding.
#include "app/trendwindow.h"

#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

namespace {

constexpr int WINDOW_WIDTH_PX = 860;
constexpr int WINDOW_HEIGHT_PX = 520;
constexpr std::int64_t HOUR_MS = 60LL * 60 * 1000;

const char READOUT_HINT[] =
    "Point at the plot, or press Left and Right in it, for the values at a time.";

QString AlarmWords(const char* what, bool on) {
    return QStringLiteral("%1 alarm %2")
        .arg(QLatin1String(what), on ? QStringLiteral("on") : QStringLiteral("off"));
}

// A label whose text the keyboard reaches, so a screen reader reads it on Tab.
QLabel* ReadableLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    label->setFocusPolicy(Qt::StrongFocus);
    label->setAccessibleName(text);
    return label;
}

} // namespace

TrendReading TrendReadingOfTick(const CMonitorRecord& rec, const MonitorTickReport& report,
                                std::int64_t timeMs) {
    TrendReading r;
    r.timeMs = timeMs;
    if (report.read && report.readStatus == MODULE_OK)
        r.temperature = rec.m_nTemperature;
    if (report.diskQueried && report.diskQueryOk)
        r.freePct = rec.m_dwFreeDiskPct;
    r.tempAlarm = report.tempAlarm != 0;
    r.diskAlarm = report.diskAlarm != 0;
    return r;
}

TrendModuleInfo TrendModuleInfoOf(const CAlarmViewModule& m) {
    return {m.address, m.name};
}

TrendModuleRow TrendModuleRowOf(const CAlarmViewModule& m) {
    TrendModuleRow row;
    if (m.readOk)
        row.temperature = m.temperature;
    if (m.diskOk)
        row.freePct = m.freePct;
    row.tempAlarm = m.alarm[ALARM_VIEW_TEMPERATURE] != 0;
    row.tempState = m.state[ALARM_VIEW_TEMPERATURE];
    row.diskAlarm = m.alarm[ALARM_VIEW_DISK] != 0;
    row.diskState = m.state[ALARM_VIEW_DISK];
    row.answering = m.answering;
    row.hasReading = m.hasReading;
    return row;
}

CTrendWindow::CTrendWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("trend"));
    setWindowTitle(QStringLiteral("norvak-monitor trend"));
    BuildControls();
    AddShortcuts();
    resize(WINDOW_WIDTH_PX, WINDOW_HEIGHT_PX);
    SetModules({TrendModuleInfo{}});
}

void CTrendWindow::BuildControls() {
    auto* spanLabel = new QLabel(QStringLiteral("&Span:"), this);
    m_pSpan = new QComboBox(this);
    for (const int hours : TREND_SPAN_HOURS)
        m_pSpan->addItem(QStringLiteral("last %1 h").arg(hours));
    spanLabel->setBuddy(m_pSpan);
    m_pSpan->setAccessibleName(QStringLiteral("Time span"));
    m_pSpan->setAccessibleDescription(
        QStringLiteral("Keys 1 to 5 choose 1, 2, 6, 12 or 24 hours; plus and minus widen and "
                       "narrow the span"));
    connect(m_pSpan, &QComboBox::currentIndexChanged, this, [this] {
        if (isVisible())
            Refresh();
    });

    m_pLatest = ReadableLabel(QString(), this);
    m_pPlot = new CTrendPlot(this);
    m_pReadout = ReadableLabel(QString::fromLatin1(READOUT_HINT), this);
    connect(m_pPlot, &CTrendPlot::ReadoutChanged, this, [this](const QString& text) {
        const QString shown = text.isEmpty() ? QString::fromLatin1(READOUT_HINT) : text;
        m_pReadout->setText(shown);
        m_pReadout->setAccessibleName(shown);
    });

    m_pModel = new CTrendTableModel(this);
    m_pSorted = new QSortFilterProxyModel(this);
    m_pSorted->setSourceModel(m_pModel);
    m_pSorted->setSortRole(CTrendTableModel::SORT_ROLE);
    m_pTable = new QTableView(this);
    m_pTable->setModel(m_pSorted);
    m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pTable->setTabKeyNavigation(false);
    m_pTable->setSortingEnabled(true);
    m_pTable->sortByColumn(CTrendTableModel::Address, Qt::AscendingOrder);
    m_pTable->verticalHeader()->hide();
    m_pTable->horizontalHeader()->setStretchLastSection(true);
    m_pTable->setAccessibleName(QStringLiteral("Modules"));
    m_pTable->setAccessibleDescription(
        QStringLiteral("Up and Down choose the module the plot shows; S sorts by the current "
                       "column, again the other way round"));
    m_pTable->installEventFilter(this);
    connect(m_pTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { OnCurrentRowChanged(current); });

    auto* top = new QHBoxLayout;
    top->addWidget(spanLabel);
    top->addWidget(m_pSpan);
    top->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_pLatest);
    layout->addWidget(m_pPlot, 3);
    layout->addWidget(m_pReadout);
    layout->addWidget(m_pTable, 2);
}

void CTrendWindow::AddShortcuts() {
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            &QWidget::close);
    for (int i = 0; i < static_cast<int>(TREND_SPAN_HOURS.size()); ++i)
        connect(new QShortcut(QKeySequence(Qt::Key_1 + i), this), &QShortcut::activated, this,
                [this, i] { SetSpanIndex(i); });
    const int last = static_cast<int>(TREND_SPAN_HOURS.size()) - 1;
    for (const int key : {int(Qt::Key_Plus), int(Qt::Key_Equal)})
        connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, this,
                [this, last] { SetSpanIndex(std::min(last, SpanIndex() + 1)); });
    connect(new QShortcut(QKeySequence(Qt::Key_Minus), this), &QShortcut::activated, this,
            [this] { SetSpanIndex(std::max(0, SpanIndex() - 1)); });
}

void CTrendWindow::SetModules(const std::vector<TrendModuleInfo>& modules) {
    m_modules = modules.empty() ? std::vector<TrendModuleInfo>{TrendModuleInfo{}} : modules;
    m_series.assign(m_modules.size(), CTrendSeries{});
    m_limits.assign(m_modules.size(), TrendLimits{});
    m_newestMs = 0;
    m_current = 0;
    m_pModel->SetModules(m_modules);
    m_pTable->setVisible(m_modules.size() > 1);
    if (m_pTable->isVisible())
        FitColumns();
    SelectRow(0);
    Refresh();
}

void CTrendWindow::AddReading(std::size_t module, const TrendReading& reading) {
    if (module >= m_series.size())
        return;
    m_series[module].Add(reading);
    m_newestMs = std::max(m_newestMs, reading.timeMs);
    if (module == m_current && isVisible())
        Refresh();
}

void CTrendWindow::SetLimits(std::size_t module, const TrendLimits& limits) {
    if (module >= m_limits.size())
        return;
    m_limits[module] = limits;
    if (module == m_current && isVisible())
        Refresh();
}

void CTrendWindow::SetModuleRow(std::size_t module, const TrendModuleRow& row) {
    m_pModel->SetRow(module, row);
}

void CTrendWindow::SetCurrentModule(std::size_t module) {
    if (module >= m_modules.size())
        return;
    m_current = module;
    SelectRow(module);
    Refresh();
}

void CTrendWindow::SelectRow(std::size_t module) {
    const QModelIndex at = m_pSorted->mapFromSource(m_pModel->index(static_cast<int>(module), 0));
    if (!at.isValid() || m_pTable->currentIndex().row() == at.row())
        return;
    m_bSelecting = true;
    m_pTable->setCurrentIndex(at);
    m_bSelecting = false;
}

void CTrendWindow::OnCurrentRowChanged(const QModelIndex& current) {
    const QModelIndex source = m_pSorted->mapToSource(current);
    if (!source.isValid())
        return;
    const auto module = static_cast<std::size_t>(source.row());
    if (module == m_current && m_bSelecting)
        return;
    m_current = module;
    Refresh();
    if (!m_bSelecting)
        emit ModuleChosen(module);
}

void CTrendWindow::SetSpanIndex(int index) {
    if (index >= 0 && index < m_pSpan->count())
        m_pSpan->setCurrentIndex(index);
}

int CTrendWindow::SpanIndex() const {
    return m_pSpan->currentIndex();
}

QString CTrendWindow::LatestText() const {
    const QString title = TrendModuleTitle(m_modules[m_current]);
    const std::optional<TrendReading> r = m_series[m_current].Latest();
    if (!r)
        return title + QStringLiteral(": no reading yet");
    QStringList parts;
    parts << (r->temperature ? QStringLiteral("%1 °C").arg(*r->temperature)
                             : QStringLiteral("temperature read failed"));
    parts << (r->freePct ? QStringLiteral("%1 % free").arg(*r->freePct)
                         : QStringLiteral("free share unknown"));
    parts << AlarmWords("temperature", r->tempAlarm) << AlarmWords("disk", r->diskAlarm);
    return title + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
}

void CTrendWindow::Refresh() {
    const int hours = TREND_SPAN_HOURS[static_cast<std::size_t>(std::max(0, SpanIndex()))];
    m_pPlot->SetSeries(&m_series[m_current], m_limits[m_current]);
    // Before any reading, the hour up to now.
    m_pPlot->SetSpan(hours * HOUR_MS,
                     m_newestMs > 0 ? m_newestMs : QDateTime::currentMSecsSinceEpoch());
    const QString title = TrendModuleTitle(m_modules[m_current]);
    m_pPlot->setAccessibleName(QStringLiteral("Trend of %1").arg(title));
    m_pPlot->setAccessibleDescription(
        QStringLiteral("Temperature above free disk share over the last %1 h, with the limits, "
                       "alarm periods hatched and failed reads crossed; Left and Right move the "
                       "read-out")
            .arg(hours));
    const QString latest = LatestText();
    if (m_pLatest->text() != latest) {
        m_pLatest->setText(latest);
        m_pLatest->setAccessibleName(latest);
    }
}

void CTrendWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_pTable->isVisible())
        FitColumns();
    Refresh();
}

void CTrendWindow::FitColumns() {
    m_pTable->resizeColumnsToContents();
    const QFontMetrics fm = m_pTable->fontMetrics();
    const int margin = 2 * m_pTable->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) +
                       fm.averageCharWidth() * 2;
    for (int c = 0; c < CTrendTableModel::Count; ++c) {
        int width = m_pTable->columnWidth(c);
        for (const QString& text : CTrendTableModel::FixedTexts(c))
            width = std::max(width, fm.horizontalAdvance(text) + margin);
        m_pTable->setColumnWidth(c, width);
    }
}

void CTrendWindow::SortByKeyboard() {
    QHeaderView* header = m_pTable->horizontalHeader();
    const int column = std::max(0, m_pTable->currentIndex().column());
    const Qt::SortOrder order = header->sortIndicatorSection() == column &&
                                        header->sortIndicatorOrder() == Qt::AscendingOrder
                                    ? Qt::DescendingOrder
                                    : Qt::AscendingOrder;
    m_pTable->sortByColumn(column, order);
    m_pTable->scrollTo(m_pTable->currentIndex());
}

bool CTrendWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pTable && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_S && key->modifiers() == Qt::NoModifier) {
            SortByKeyboard();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
