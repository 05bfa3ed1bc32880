// The trend plot: a module's temperature above its free disk share over a span ending now,
// drawn with QPainter from the series' per-column minimum and maximum.
#pragma once

#include "app/trendseries.h"

#include <QString>
#include <QWidget>

#include <cstdint>

// A module's limits as its alarms use them.
struct TrendLimits {
    std::int64_t maxTemp = 40;     // the temperature alarm goes on at or above it
    std::int64_t tempDeadband = 0; // once on, it goes off below maxTemp - tempDeadband
    std::int64_t minFree = 20;     // the disk alarm goes on at or below it
    std::int64_t diskDeadband = 0; // once on, it goes off above minFree + diskDeadband
};

// Two panes over one time axis; the read-out follows the pointer, or the arrow keys.
class CTrendPlot : public QWidget {
    Q_OBJECT
public:
    // An empty plot; it draws nothing but its frame until it gets a series.
    explicit CTrendPlot(QWidget* parent = nullptr);

    // Draws `series` (kept by the caller, or null for none) with `limits`.
    void SetSeries(const CTrendSeries* series, const TrendLimits& limits);
    // The span shown, ending at `endMs`.
    void SetSpan(std::int64_t spanMs, std::int64_t endMs);
    // The length of the span shown.
    std::int64_t SpanMs() const { return m_spanMs; }
    // The read-out's text for column `column` of the current width, or empty outside.
    QString ReadoutAt(int column) const;
    // The column the read-out shows, or -1.
    int ReadoutColumn() const { return m_readoutColumn; }

signals:
    // The read-out changed: the time and the values at the column under the pointer (or the
    // keyboard's cursor), empty when there is none.
    void ReadoutChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // Left and Right move the read-out by a column (with Shift by ten), Home and End to the ends.
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Where the panes lie inside the widget.
    QRect TempPane() const;
    QRect FreePane() const;
    int Columns() const { return TempPane().width(); }
    std::int64_t StartMs() const { return m_endMs - m_spanMs; }
    void SetReadout(int column);

    const CTrendSeries* m_pSeries = nullptr;
    TrendLimits m_limits;
    std::int64_t m_spanMs = 60LL * 60 * 1000;
    std::int64_t m_endMs = 0;
    int m_readoutColumn = -1;
};

// "13:05" or "13:05:20" in local time.
QString TrendTimeText(std::int64_t timeMs, bool seconds);
