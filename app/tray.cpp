// The tray icon of the dialog program.
#include "app/tray.h"

#include "app/monitordlg.h"

#include <QAction>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

#include <algorithm>
#include <array>

// Resources in a static library are registered explicitly, outside any namespace.
static void InitTrayIconResources() {
    Q_INIT_RESOURCE(norvak_icons);
}

namespace {

// The sizes trays ask for; each is drawn rather than scaled, so the mark stays sharp.
constexpr std::array<int, 5> ICON_SIZES = {16, 22, 24, 32, 48};

// The mark of `worst` in the square `box`: shape, fill and symbol all differ, so neither
// colour alone nor shape alone tells the states apart.
void PaintMark(QPainter& p, const QRectF& box, AlarmViewWorst worst) {
    const qreal w = box.width();
    const qreal line = std::max<qreal>(1.5, w / 7);
    const QPointF c = box.center();
    QPainterPath shape;
    QColor fill;
    switch (worst) {
    case AlarmViewWorst::Normal:
        shape.addEllipse(box);
        fill = QColor(0x2e, 0x9d, 0x3a);
        break;
    case AlarmViewWorst::Acknowledged:
        shape.addRect(box.adjusted(w / 12, w / 12, -w / 12, -w / 12));
        fill = QColor(0xe8, 0xa3, 0x17);
        break;
    case AlarmViewWorst::NotAnswering:
        shape.addPolygon(QPolygonF({QPointF(c.x(), box.top()), QPointF(box.right(), c.y()),
                                    QPointF(c.x(), box.bottom()), QPointF(box.left(), c.y()),
                                    QPointF(c.x(), box.top())}));
        fill = QColor(0x6b, 0x6b, 0x6b);
        break;
    case AlarmViewWorst::Unacknowledged:
        shape.addPolygon(QPolygonF({QPointF(c.x(), box.top()), box.bottomRight(), box.bottomLeft(),
                                    QPointF(c.x(), box.top())}));
        fill = QColor(0xd0, 0x21, 0x21);
        break;
    }
    p.setPen(QPen(Qt::black, std::max<qreal>(1.0, w / 16)));
    p.setBrush(fill);
    p.drawPath(shape);

    p.setPen(QPen(worst == AlarmViewWorst::Acknowledged ? Qt::black : Qt::white, line,
                  Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const auto at = [&box, w](qreal x, qreal y) {
        return QPointF(box.left() + x * w, box.top() + y * w);
    };
    switch (worst) {
    case AlarmViewWorst::Normal:
        p.drawPolyline(QPolygonF({at(0.27, 0.52), at(0.43, 0.68), at(0.73, 0.33)}));
        break;
    case AlarmViewWorst::Acknowledged:
        p.drawLine(at(0.28, 0.5), at(0.72, 0.5));
        break;
    case AlarmViewWorst::NotAnswering:
        p.drawLine(at(0.36, 0.36), at(0.64, 0.64));
        p.drawLine(at(0.64, 0.36), at(0.36, 0.64));
        break;
    case AlarmViewWorst::Unacknowledged:
        p.drawLine(at(0.5, 0.38), at(0.5, 0.64));
        p.drawPoint(at(0.5, 0.82));
        break;
    }
}

} // namespace

QIcon TrayStateIcon(AlarmViewWorst worst) {
    InitTrayIconResources();
    const QPixmap base(QStringLiteral(":/icons/norvak-monitor-32.png"));
    QIcon icon;
    for (const int size : ICON_SIZES) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(QRect(0, 0, size, size), base);
        // The mark takes the lower right, large enough to read at 16 pixels.
        const qreal mark = size * 0.62;
        PaintMark(p, QRectF(size - mark - 0.5, size - mark - 0.5, mark, mark), worst);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

std::string TrayToolTip(const CAlarmView& view) {
    std::string tip;
    const std::size_t count = view.ModuleCount();
    for (std::size_t i = 0; i < count && i < TRAY_TOOLTIP_MODULES; ++i)
        tip += (i == 0 ? "" : "\n") + AlarmViewModuleLine(view.Module(i));
    if (count > TRAY_TOOLTIP_MODULES)
        tip += "\nand " + std::to_string(count - TRAY_TOOLTIP_MODULES) + " more modules";
    return tip;
}

CTrayIcon::CTrayIcon(CMonitorDlg& dlg) : m_dialog(dlg), m_view(dlg.m_alarmView) {
    m_menu.addAction(QStringLiteral("Show the dialog"), this, &CTrayIcon::ShowDialog);
    m_pTrend = m_menu.addAction(QStringLiteral("Trend window"), this, [this] {
        if (m_openTrend)
            m_openTrend();
    });
    m_pTrend->setVisible(false);
    m_pAcknowledge =
        m_menu.addAction(QStringLiteral("Acknowledge"), this, [this] { m_view.AcknowledgeAll(); });
    m_menu.addSeparator();
    m_menu.addAction(QStringLiteral("Exit"), this, &CTrayIcon::Exit);
    m_icon.setContextMenu(&m_menu);
    connect(&m_icon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    ShowDialog();
            });
    m_icon.setIcon(TrayStateIcon(m_shownWorst));
    m_view.AddObserver(*this);
    Refresh();
}

void CTrayIcon::Show() {
    m_icon.show();
}

void CTrayIcon::SetTrendWindow(std::function<void()> open) {
    m_openTrend = std::move(open);
    m_pTrend->setVisible(static_cast<bool>(m_openTrend));
}

void CTrayIcon::ShowMessage(const std::string& title, const std::string& text) {
    // 0: no expiry where the tray draws the balloon itself; a hint elsewhere.
    m_icon.showMessage(QString::fromStdString(title), QString::fromStdString(text),
                       QSystemTrayIcon::Critical, 0);
}

void CTrayIcon::ShowDialog() {
    m_dialog.show();
    m_dialog.raise();
    m_dialog.activateWindow();
}

void CTrayIcon::Exit() {
    // The record is loaded first; during a run the end waits for the run's stop.
    m_dialog.accept();
    if (m_dialog.isHidden() && m_dialog.result() != QDialog::Accepted &&
        !m_dialog.m_monitor.IsInActive())
        ShowDialog();
}

void CTrayIcon::OnModuleUpdated(std::size_t /*index*/) {
    Refresh();
}

void CTrayIcon::OnModulesChanged() {
    Refresh();
}

void CTrayIcon::Refresh() {
    const AlarmViewWorst worst = m_view.Worst();
    // Drawn only when it changes: a tray host repaints on every new icon.
    if (worst != m_shownWorst) {
        m_shownWorst = worst;
        m_icon.setIcon(TrayStateIcon(worst));
    }
    m_icon.setToolTip(QString::fromStdString(TrayToolTip(m_view)));
    m_pAcknowledge->setEnabled(m_view.HasUnacknowledged());
}

void CTrayNotices::Show(const CAlarmNotice& notice) {
    // Only what asks to be seen: an acknowledgement was the person's own doing.
    if (notice.state == MonitorAckState::Unacknowledged ||
        notice.state == MonitorAckState::ReturnedUnacknowledged)
        m_tray.ShowMessage(notice.summary, notice.body);
}

CTrayKeeper::CTrayKeeper(QDialog& dialog, bool keep) : m_dialog(dialog), m_bKeep(keep) {
    connect(&m_dialog, &QDialog::finished, this, [this] {
        m_bFinished = true;
        emit Shown();
    });
    m_dialog.installEventFilter(this);
}

void CTrayKeeper::RunModal() {
    // Modal to its parents only, and it has none: the tray icon's menu (a window of its own)
    // takes clicks while the dialog runs.
    m_dialog.setWindowModality(Qt::WindowModal);
    m_dialog.exec();
    while (m_bKeep && !m_bFinished) {
        if (m_dialog.isHidden()) {
            // Hiding ended the modal loop; wait in the tray until shown again or done.
            QEventLoop wait;
            connect(this, &CTrayKeeper::Shown, &wait, &QEventLoop::quit);
            wait.exec();
        } else {
            m_dialog.exec();
        }
    }
}

bool CTrayKeeper::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &m_dialog && event->type() == QEvent::Show)
        emit Shown();
    if (watched == &m_dialog && event->type() == QEvent::Close && m_bKeep) {
        // The window's close box hides it; the run and the tray icon stay.
        event->ignore();
        m_dialog.hide();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
