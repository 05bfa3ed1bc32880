// The trend plot's painting, read-out and keys.
#include "app/trendplot.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int MARGIN_LEFT = 56;
constexpr int MARGIN_RIGHT = 14;
constexpr int MARGIN_TOP = 24; // the legend's line
constexpr int PANE_GAP = 22;   // the free share's title line
constexpr int MARGIN_BOTTOM = 22;
constexpr double TEMP_SHARE = 0.6; // of the height, for the temperature
constexpr int MARK_HALF = 3;       // of a failed read's cross
constexpr int LABEL_GAP = 4;
constexpr int PAGE_COLUMNS = 10;
constexpr std::int64_t MINUTE_MS = 60LL * 1000;
constexpr std::int64_t HOUR_MS = 60 * MINUTE_MS;

const QColor TEMP_LINE(0x1f, 0x4e, 0x9a);
const QColor FREE_LINE(0x2e, 0x7d, 0x32);
const QColor TEMP_ALARM(0xd3, 0x2f, 0x2f);
const QColor DISK_ALARM(0xe6, 0x7e, 0x00);
const QColor LIMIT_LINE(0x70, 0x00, 0x00);
const QColor FAILED_MARK(0xb0, 0x00, 0x20);
const QColor GRID(0xdd, 0xdd, 0xdd);
constexpr int SHADE_ALPHA = 40;
constexpr int HATCH_PX = 8; // between hatch lines

// A value axis: what the pane's top and bottom stand for.
struct CAxis {
    double lo = 0;
    double hi = 1;
    double Y(const QRect& pane, double v) const {
        return pane.bottom() - (v - lo) / (hi - lo) * pane.height();
    }
};

// A step of 1, 2 or 5 times a power of ten that gives at most `ticks` ticks over `range`.
double NiceStep(double range, int ticks) {
    double step = 1;
    while (range / step > ticks) {
        for (const double m : {2.0, 2.5, 2.0}) {
            step *= m;
            if (range / step <= ticks)
                break;
        }
    }
    return step;
}

// An axis over the readings in view and the two limits, with a little room.
template <typename Has, typename Lo, typename Hi>
CAxis FitAxis(const TrendView& view, double limitA, double limitB, Has has, Lo lo, Hi hi) {
    double bottom = std::min(limitA, limitB);
    double top = std::max(limitA, limitB);
    for (const TrendColumn& c : view.columns) {
        if (!has(c))
            continue;
        bottom = std::min(bottom, static_cast<double>(lo(c)));
        top = std::max(top, static_cast<double>(hi(c)));
    }
    const double room = std::max(2.0, (top - bottom) * 0.1);
    return {bottom - room, top + room};
}

// The time between the time axis' ticks for a span.
std::int64_t TimeStep(std::int64_t spanMs) {
    if (spanMs <= HOUR_MS)
        return 10 * MINUTE_MS;
    if (spanMs <= 2 * HOUR_MS)
        return 20 * MINUTE_MS;
    if (spanMs <= 6 * HOUR_MS)
        return HOUR_MS;
    if (spanMs <= 12 * HOUR_MS)
        return 2 * HOUR_MS;
    return 4 * HOUR_MS;
}

double XOfTime(const QRect& pane, std::int64_t t, std::int64_t t0, std::int64_t span) {
    return pane.left() + static_cast<double>(t - t0) * pane.width() / static_cast<double>(span);
}

void DrawValueGrid(QPainter& p, const QRect& pane, const CAxis& axis, const QString& unit) {
    const double step = NiceStep(axis.hi - axis.lo, 5);
    const QFontMetrics fm = p.fontMetrics();
    for (double v = std::ceil(axis.lo / step) * step; v <= axis.hi; v += step) {
        const double y = axis.Y(pane, v);
        p.setPen(GRID);
        p.drawLine(QPointF(pane.left(), y), QPointF(pane.right(), y));
        p.setPen(Qt::black);
        const QString text = QStringLiteral("%1 %2").arg(v).arg(unit);
        p.drawText(
            QPointF(pane.left() - LABEL_GAP - fm.horizontalAdvance(text), y + fm.ascent() / 2.0),
            text);
    }
}

void DrawTimeGrid(QPainter& p, const QRect& temp, const QRect& free, std::int64_t t0,
                  std::int64_t span) {
    const std::int64_t step = TimeStep(span);
    // Ticks on round local times.
    const std::int64_t offset =
        static_cast<std::int64_t>(QDateTime::fromMSecsSinceEpoch(t0).offsetFromUtc()) * 1000;
    const std::int64_t first = ((t0 + offset + step - 1) / step) * step - offset;
    const QFontMetrics fm = p.fontMetrics();
    for (std::int64_t t = first; t <= t0 + span; t += step) {
        const double x = XOfTime(temp, t, t0, span);
        p.setPen(GRID);
        p.drawLine(QPointF(x, temp.top()), QPointF(x, temp.bottom()));
        p.drawLine(QPointF(x, free.top()), QPointF(x, free.bottom()));
        p.setPen(Qt::black);
        const QString text = TrendTimeText(t, false);
        // Centred on its tick, but never past the widget's edges.
        const double w = fm.horizontalAdvance(text);
        const double left = std::clamp(x - w / 2, 0.0, p.device()->width() - w);
        p.drawText(QPointF(left, free.bottom() + fm.height()), text);
    }
}

// `colour` faintly over `ground`.
QColor Tint(const QColor& colour, const QColor& ground) {
    const auto mix = [](int c, int g) { return (c * SHADE_ALPHA + g * (255 - SHADE_ALPHA)) / 255; };
    return {mix(colour.red(), ground.red()), mix(colour.green(), ground.green()),
            mix(colour.blue(), ground.blue())};
}

// The bands of `spans` in whole pixel columns of `pane`, touching ones merged.
std::vector<QRect> Bands(const QRect& pane, const std::vector<TrendSpan>& spans, std::int64_t t0,
                         std::int64_t span) {
    std::vector<QRect> bands;
    for (const TrendSpan& s : spans) {
        const int x0 =
            std::max(pane.left(), static_cast<int>(std::floor(XOfTime(pane, s.startMs, t0, span))));
        const int x1 = std::min(
            pane.right() + 1,
            std::max(x0 + 1, static_cast<int>(std::ceil(XOfTime(pane, s.endMs, t0, span)))));
        if (x1 <= x0)
            continue;
        if (!bands.empty() && x0 <= bands.back().right() + 1) {
            bands.back().setRight(std::max(bands.back().right(), x1 - 1));
            continue;
        }
        bands.emplace_back(x0, pane.top(), x1 - x0, pane.height());
    }
    return bands;
}

// Hatch lines across `band`, rising to the right or falling, on a grid shared by all bands.
void AddHatch(const QRect& band, bool rising, std::vector<QLineF>& lines) {
    const int left = band.left();
    const int right = band.right() + 1;
    const int top = band.top();
    const int bottom = band.bottom() + 1;
    // Rising: x + y = k; falling: x - y = k.
    const int kFrom = rising ? left + top : left - bottom;
    const int kTo = rising ? right + bottom : right - top;
    for (int k = kFrom - ((kFrom % HATCH_PX) + HATCH_PX) % HATCH_PX; k <= kTo; k += HATCH_PX) {
        const int lo = rising ? std::max(left, k - bottom) : std::max(left, top + k);
        const int hi = rising ? std::min(right, k - top) : std::min(right, bottom + k);
        if (lo >= hi)
            continue;
        lines.emplace_back(lo, rising ? k - lo : lo - k, hi, rising ? k - hi : hi - k);
    }
}

// Alarm periods as hatched bands: the temperature's rising, the disk's falling. A day holds a
// hundred periods: the hatch is one call, not a pattern fill per band.
void DrawAlarms(QPainter& p, const QRect& pane, const std::vector<TrendSpan>& spans,
                std::int64_t t0, std::int64_t span, const QColor& colour, bool rising) {
    const std::vector<QRect> bands = Bands(pane, spans, t0, span);
    if (bands.empty())
        return;
    // Opaque, on the plain ground it is drawn first on: a blended fill per band costs the
    // raster engine a round trip to its threads.
    const QColor fill = Tint(colour, p.background().color());
    for (const QRect& band : bands)
        p.fillRect(band, fill);
    std::vector<QLineF> lines;
    for (const QRect& band : bands)
        AddHatch(band, rising, lines);
    p.setPen(QPen(colour, 1));
    p.drawLines(lines.data(), static_cast<int>(lines.size()));
}

// A limit as a line across the pane, named at its right end above or below it, on a ground
// that keeps the words readable over a hatch.
void DrawLimit(QPainter& p, const QRect& pane, double y, const QString& text, bool dashed,
               bool above) {
    if (y < pane.top() || y > pane.bottom())
        return;
    p.setPen(QPen(LIMIT_LINE, 1, dashed ? Qt::DashLine : Qt::SolidLine));
    p.drawLine(QPointF(pane.left(), y), QPointF(pane.right(), y));
    const QFontMetrics fm = p.fontMetrics();
    const double w = fm.horizontalAdvance(text) + 4;
    const double top = above ? y - fm.height() - 1 : y + 2;
    const QRectF box(pane.right() - w - LABEL_GAP, top, w, fm.height());
    QColor ground = Qt::white;
    ground.setAlpha(230);
    p.fillRect(box, ground);
    p.drawText(box, Qt::AlignCenter, text);
}

// A series from its columns' minimum and maximum: a vertical stroke per column, reaching to
// the neighbour's range where it has readings too, so that the strokes join; columns without
// are gaps. Whole pixels and one call: a day's zigzag as a path costs tens of milliseconds.
template <typename Has, typename Lo, typename Hi>
void DrawSeries(QPainter& p, const QRect& pane, const CAxis& axis, const TrendView& view,
                const QColor& colour, Has has, Lo lo, Hi hi) {
    std::vector<QLine> strokes;
    strokes.reserve(view.columns.size());
    bool joined = false;
    int prevTop = 0;
    int prevBottom = 0;
    for (std::size_t c = 0; c < view.columns.size(); ++c) {
        const TrendColumn& col = view.columns[c];
        if (!has(col)) {
            joined = false;
            continue;
        }
        const int x = pane.left() + static_cast<int>(c);
        const int top = static_cast<int>(std::lround(axis.Y(pane, hi(col))));
        const int bottom = static_cast<int>(std::lround(axis.Y(pane, lo(col))));
        int from = top;
        int to = bottom;
        if (joined) {
            from = std::min(from, prevBottom);
            to = std::max(to, prevTop);
        }
        strokes.emplace_back(x, from, x, to);
        prevTop = top;
        prevBottom = bottom;
        joined = true;
    }
    p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::SquareCap));
    p.drawLines(strokes.data(), static_cast<int>(strokes.size()));
}

// A small cross at the pane's foot in each column with a failed read.
template <typename Failed>
void DrawFailed(QPainter& p, const QRect& pane, const TrendView& view, Failed failed) {
    p.setPen(QPen(FAILED_MARK, 1.5));
    const double y = pane.bottom() - MARK_HALF - 2;
    for (std::size_t c = 0; c < view.columns.size(); ++c) {
        if (!failed(view.columns[c]))
            continue;
        const double x = pane.left() + static_cast<double>(c) + 0.5;
        p.drawLine(QPointF(x - MARK_HALF, y - MARK_HALF), QPointF(x + MARK_HALF, y + MARK_HALF));
        p.drawLine(QPointF(x - MARK_HALF, y + MARK_HALF), QPointF(x + MARK_HALF, y - MARK_HALF));
    }
}

// The legend along the top: the lines, the two hatches and the mark, each with its words.
void DrawLegend(QPainter& p, const QRect& area) {
    const QFontMetrics fm = p.fontMetrics();
    const int box = fm.height() - 4;
    double x = area.left();
    const double y = MARGIN_TOP - fm.descent() - 6;
    const auto swatch = [&](const QColor& colour, bool rising, const QString& text) {
        const QRect r(static_cast<int>(x), static_cast<int>(y) - box + 2, box * 3 / 2, box);
        p.fillRect(r, Tint(colour, p.background().color()));
        std::vector<QLineF> lines;
        AddHatch(r, rising, lines);
        p.setPen(QPen(colour, 1));
        p.drawLines(lines.data(), static_cast<int>(lines.size()));
        x += r.width() + LABEL_GAP;
        p.setPen(Qt::black);
        p.drawText(QPointF(x, y), text);
        x += fm.horizontalAdvance(text) + 3 * LABEL_GAP;
    };
    swatch(TEMP_ALARM, true, QStringLiteral("temperature alarm"));
    swatch(DISK_ALARM, false, QStringLiteral("disk alarm"));
    p.setPen(QPen(FAILED_MARK, 1.5));
    const double my = y - fm.ascent() / 2.0 + 1;
    p.drawLine(QPointF(x, my - MARK_HALF), QPointF(x + 2 * MARK_HALF, my + MARK_HALF));
    p.drawLine(QPointF(x, my + MARK_HALF), QPointF(x + 2 * MARK_HALF, my - MARK_HALF));
    x += 2 * MARK_HALF + LABEL_GAP;
    p.setPen(Qt::black);
    p.drawText(QPointF(x, y), QStringLiteral("failed read"));
    x += fm.horizontalAdvance(QStringLiteral("failed read")) + 3 * LABEL_GAP;
    p.setPen(QPen(LIMIT_LINE, 1, Qt::SolidLine));
    p.drawLine(QPointF(x, my), QPointF(x + 16, my));
    p.setPen(Qt::black);
    p.drawText(QPointF(x + 20, y), QStringLiteral("limit"));
    x += 20 + fm.horizontalAdvance(QStringLiteral("limit")) + 3 * LABEL_GAP;
    p.setPen(QPen(LIMIT_LINE, 1, Qt::DashLine));
    p.drawLine(QPointF(x, my), QPointF(x + 16, my));
    p.setPen(Qt::black);
    p.drawText(QPointF(x + 20, y), QStringLiteral("alarm goes off beyond"));
}

QString RangeText(double lo, double hi, const QString& unit) {
    if (lo == hi)
        return QStringLiteral("%1 %2").arg(lo).arg(unit);
    return QStringLiteral("%1 to %2 %3").arg(lo).arg(hi).arg(unit);
}

} // namespace

QString TrendTimeText(std::int64_t timeMs, bool seconds) {
    return QDateTime::fromMSecsSinceEpoch(timeMs).toString(seconds ? QStringLiteral("HH:mm:ss")
                                                                   : QStringLiteral("HH:mm"));
}

CTrendPlot::CTrendPlot(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(320, 200);
}

void CTrendPlot::SetSeries(const CTrendSeries* series, const TrendLimits& limits) {
    m_pSeries = series;
    m_limits = limits;
    update();
    SetReadout(m_readoutColumn);
}

void CTrendPlot::SetSpan(std::int64_t spanMs, std::int64_t endMs) {
    m_spanMs = spanMs;
    m_endMs = endMs;
    update();
    SetReadout(m_readoutColumn);
}

QRect CTrendPlot::TempPane() const {
    const int w = std::max(1, width() - MARGIN_LEFT - MARGIN_RIGHT);
    const int h = std::max(2, height() - MARGIN_TOP - PANE_GAP - MARGIN_BOTTOM);
    return {MARGIN_LEFT, MARGIN_TOP, w, static_cast<int>(h * TEMP_SHARE)};
}

QRect CTrendPlot::FreePane() const {
    const QRect temp = TempPane();
    const int h = std::max(2, height() - MARGIN_TOP - PANE_GAP - MARGIN_BOTTOM);
    return {MARGIN_LEFT, temp.bottom() + 1 + PANE_GAP, temp.width(), h - temp.height()};
}

void CTrendPlot::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(this);
    p.setBackground(palette().base());
    p.fillRect(rect(), palette().base());
    const QRect temp = TempPane();
    const QRect free = FreePane();
    TrendView view;
    if (m_pSeries != nullptr)
        view = TrendDecimate(*m_pSeries, StartMs(), m_endMs, temp.width());
    else
        view.columns.resize(static_cast<std::size_t>(temp.width()));
    const double maxTemp = static_cast<double>(m_limits.maxTemp);
    const double tempOff = static_cast<double>(m_limits.maxTemp - m_limits.tempDeadband);
    const double minFree = static_cast<double>(m_limits.minFree);
    const double freeOff = static_cast<double>(m_limits.minFree + m_limits.diskDeadband);
    const CAxis tempAxis = FitAxis(
        view, maxTemp, tempOff, [](const TrendColumn& c) { return c.hasTemp; },
        [](const TrendColumn& c) { return c.tempMin; },
        [](const TrendColumn& c) { return c.tempMax; });
    CAxis freeAxis = FitAxis(
        view, minFree, freeOff, [](const TrendColumn& c) { return c.hasFree; },
        [](const TrendColumn& c) { return c.freeMin; },
        [](const TrendColumn& c) { return c.freeMax; });
    freeAxis.lo = std::max(freeAxis.lo, 0.0);
    freeAxis.hi = std::min(freeAxis.hi, 100.0);

    DrawAlarms(p, temp, view.tempAlarms, StartMs(), m_spanMs, TEMP_ALARM, true);
    DrawAlarms(p, free, view.diskAlarms, StartMs(), m_spanMs, DISK_ALARM, false);
    DrawValueGrid(p, temp, tempAxis, QStringLiteral("°C"));
    DrawValueGrid(p, free, freeAxis, QStringLiteral("%"));
    DrawTimeGrid(p, temp, free, StartMs(), m_spanMs);

    DrawLimit(p, temp, tempAxis.Y(temp, maxTemp),
              QStringLiteral("max. %1 °C").arg(m_limits.maxTemp), false, true);
    if (m_limits.tempDeadband > 0)
        DrawLimit(p, temp, tempAxis.Y(temp, tempOff),
                  QStringLiteral("off below %1 °C").arg(m_limits.maxTemp - m_limits.tempDeadband),
                  true, false);
    DrawLimit(p, free, freeAxis.Y(free, minFree),
              QStringLiteral("min. %1 % free").arg(m_limits.minFree), false, false);
    if (m_limits.diskDeadband > 0)
        DrawLimit(p, free, freeAxis.Y(free, freeOff),
                  QStringLiteral("off above %1 %").arg(m_limits.minFree + m_limits.diskDeadband),
                  true, true);

    DrawSeries(
        p, temp, tempAxis, view, TEMP_LINE, [](const TrendColumn& c) { return c.hasTemp; },
        [](const TrendColumn& c) { return c.tempMin; },
        [](const TrendColumn& c) { return c.tempMax; });
    DrawSeries(
        p, free, freeAxis, view, FREE_LINE, [](const TrendColumn& c) { return c.hasFree; },
        [](const TrendColumn& c) { return c.freeMin; },
        [](const TrendColumn& c) { return c.freeMax; });
    DrawFailed(p, temp, view, [](const TrendColumn& c) { return c.tempFailed; });
    DrawFailed(p, free, view, [](const TrendColumn& c) { return c.freeFailed; });

    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(temp);
    p.drawRect(free);
    p.setPen(Qt::black);
    p.drawText(QPointF(temp.left(), free.top() - 4), QStringLiteral("Free disk share"));
    DrawLegend(p, temp);
    if (m_readoutColumn >= 0) {
        const double x = temp.left() + m_readoutColumn + 0.5;
        p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        p.drawLine(QPointF(x, temp.top()), QPointF(x, free.bottom()));
    }
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

QString CTrendPlot::ReadoutAt(int column) const {
    const int columns = Columns();
    if (m_pSeries == nullptr || column < 0 || column >= columns)
        return {};
    const std::int64_t t0 = StartMs();
    const TrendView view = TrendDecimate(*m_pSeries, t0, m_endMs, columns);
    const TrendColumn& c = view.columns[static_cast<std::size_t>(column)];
    const std::int64_t mid = t0 + (2LL * column + 1) * m_spanMs / (2LL * columns);
    QStringList parts{TrendTimeText(mid, true)};
    if (c.hasTemp)
        parts << RangeText(c.tempMin, c.tempMax, QStringLiteral("°C")) +
                     (c.tempFailed ? QStringLiteral(" (a read failed)") : QString());
    else
        parts << (c.tempFailed ? QStringLiteral("temperature read failed")
                               : QStringLiteral("no temperature reading"));
    if (c.hasFree)
        parts << RangeText(c.freeMin, c.freeMax, QStringLiteral("% free")) +
                     (c.freeFailed ? QStringLiteral(" (a query failed)") : QString());
    else
        parts << (c.freeFailed ? QStringLiteral("free share query failed")
                               : QStringLiteral("no free share reading"));
    return parts.join(QStringLiteral(", "));
}

void CTrendPlot::SetReadout(int column) {
    if (column >= Columns())
        column = Columns() - 1;
    m_readoutColumn = column;
    update();
    emit ReadoutChanged(column < 0 ? QString() : ReadoutAt(column));
}

void CTrendPlot::mouseMoveEvent(QMouseEvent* event) {
    const QRect temp = TempPane();
    const int x = static_cast<int>(event->position().x());
    SetReadout(x >= temp.left() && x <= temp.right() ? x - temp.left() : -1);
}

void CTrendPlot::leaveEvent(QEvent* /*event*/) {
    if (!hasFocus())
        SetReadout(-1);
}

void CTrendPlot::keyPressEvent(QKeyEvent* event) {
    const int last = Columns() - 1;
    const int step = (event->modifiers() & Qt::ShiftModifier) != 0 ? PAGE_COLUMNS : 1;
    const int at = m_readoutColumn < 0 ? last : m_readoutColumn;
    switch (event->key()) {
    case Qt::Key_Left:
        SetReadout(std::max(0, at - step));
        break;
    case Qt::Key_Right:
        SetReadout(std::min(last, m_readoutColumn < 0 ? last : at + step));
        break;
    case Qt::Key_Home:
        SetReadout(0);
        break;
    case Qt::Key_End:
        SetReadout(last);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void CTrendPlot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_readoutColumn >= Columns())
        SetReadout(Columns() - 1);
}
