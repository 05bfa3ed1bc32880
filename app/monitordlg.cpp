// The main dialog on Qt: template 102, the icon, and the window operations of the monitor.
#include "app/monitordlg.h"

#include "app/helpwindow.h"
#include "app/trendwindow.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QThread>
#include <QTimerEvent>

namespace {

// How far back the trend window's first opening reads the history file.
constexpr std::int64_t TREND_FILL_MS = std::int64_t{3600} * 1000;

// Qt's default look puts a group box title above its frame, so edits placed by dialog units
// would sit on the frame line. This draws the frame through the middle of the title line,
// as the template was laid out for.
QString GroupBoxStyle(const DialogBaseUnits& base) {
    return QStringLiteral("QGroupBox { border: 1px solid palette(mid); margin-top: %1px; }"
                          "QGroupBox::title { subcontrol-origin: margin; "
                          "subcontrol-position: top left; left: %2px; }")
        .arg(static_cast<int>(base.cy / 2))
        .arg(static_cast<int>(base.cx));
}

} // namespace

// Resources in a static library are registered explicitly, outside any namespace.
static void InitIconResources() {
    Q_INIT_RESOURCE(norvak_icons);
}

CMonitorDlg::CMonitorDlg(QWidget* parent) : QDialog(parent), m_monitor(*this, m_drive) {
    InitIconResources();
    // Caption, system menu and close box; no minimize or maximize button. A plain window
    // type (not a transient dialog) gives it its own taskbar entry.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromLatin1(DIALOG_CAPTION));
    setFont(DialogFont());
    m_base = DialogFitBaseUnits(font());
    BuildTemplate();
    setFixedSize(DialogUnitsToPixelsX(DIALOG_WIDTH_DLU, m_base),
                 DialogUnitsToPixelsY(DIALOG_HEIGHT_DLU, m_base));

    m_hIcon.addFile(QStringLiteral(":/icons/norvak-monitor-32.png"), QSize(32, 32));
    m_hIcon.addFile(QStringLiteral(":/icons/norvak-monitor-16.png"), QSize(16, 16));
    // No painting of the minimized window: on X11 the window manager shows the icon and the
    // program is never asked to paint it; without a window manager Qt still paints a
    // minimized window that stays visible, so a picture there would cover the dialog.
    OnInitDialog();
    m_monitor.AddListener(m_alarmFeed);
    m_monitor.AddLineListener(m_alarmFeed);
    m_monitor.AddListener(m_startRetry);
    m_pTrendFeed = std::make_unique<CTrendFeed>(*Trend(), m_monitor, m_alarmView);
    m_monitor.AddListener(*m_pTrendFeed);
    m_monitor.AddLineListener(*m_pTrendFeed);
    connect(Trend(), &CTrendWindow::ModuleChosen, this, [this](std::size_t index) {
        // A field that holds no number keeps the module it belongs to.
        if (!ChooseModule(index))
            Trend()->SetCurrentModule(m_monitor.Chosen());
    });
    m_alarmMarks.SetFields(Edit(IDC_TEMPERATURE), Edit(IDC_TEMP_ALARM), Edit(IDC_FREE_DISK),
                           Edit(IDC_DISK_ALARM));
    // A shortcut of the window, so it works whichever control has the focus, and during a run
    // whose wait loop dispatches the keys.
    auto* acknowledge = new QShortcut(QKeySequence(Qt::Key_F8), this);
    acknowledge->setContext(Qt::WindowShortcut);
    connect(acknowledge, &QShortcut::activated, this, &CMonitorDlg::AcknowledgeAlarms);

    connect(m_btnExit, &QPushButton::clicked, this, &CMonitorDlg::accept);
    connect(m_btnActive, &QPushButton::clicked, this, &CMonitorDlg::OnActive);
    connect(new QShortcut(QKeySequence(Qt::Key_F7), this), &QShortcut::activated, this,
            &CMonitorDlg::ShowTrend);
    QCoreApplication::instance()->installEventFilter(this);
}

CMonitorDlg::~CMonitorDlg() {
    QCoreApplication::instance()->removeEventFilter(this);
}

void CMonitorDlg::BuildTemplate() {
    QWidget* previousTabStop = nullptr;
    for (int i = 0; i < DIALOG_CONTROL_COUNT; ++i) {
        const DialogControl& c = g_monitorTemplate[i];
        const QString text = QString::fromLatin1(c.text);
        QWidget* widget = nullptr;
        switch (c.kind) {
        case DialogControlKind::DefPushButton:
        case DialogControlKind::PushButton: {
            auto* button = new QPushButton(text, this);
            button->setAutoDefault(true);
            button->setDefault(c.kind == DialogControlKind::DefPushButton);
            if (c.id == IDOK)
                m_btnExit = button;
            else if (c.id == IDC_ACTIVE)
                m_btnActive = button;
            widget = button;
            break;
        }
        case DialogControlKind::GroupBox: {
            auto* group = new QGroupBox(text, this);
            group->setStyleSheet(GroupBoxStyle(m_base));
            widget = group;
            break;
        }
        case DialogControlKind::Static: {
            auto* label = new QLabel(text, this);
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setWordWrap(true);
            widget = label;
            break;
        }
        case DialogControlKind::Edit: {
            auto* edit = new QLineEdit(this);
            m_edits[c.id] = edit;
            widget = edit;
            break;
        }
        }
        widget->setGeometry(DialogControlRect(c, m_base));
        widget->setEnabled(!c.disabled);
        if (c.id > 0)
            widget->setObjectName(QStringLiteral("control%1").arg(c.id));
        if ((widget->focusPolicy() & Qt::TabFocus) != 0) {
            if (previousTabStop != nullptr)
                QWidget::setTabOrder(previousTabStop, widget);
            previousTabStop = widget;
        }
        m_controls[i] = widget;
    }
    NameEdits();
}

void CMonitorDlg::NameEdits() {
    for (int i = 0; i < DIALOG_CONTROL_COUNT; ++i) {
        const DialogControl& edit = g_monitorTemplate[i];
        if (edit.kind != DialogControlKind::Edit)
            continue;
        QString name;
        if (!edit.disabled) {
            // An input: the label standing before it names it, and leads to it.
            const DialogControl& label = g_monitorTemplate[i - 1];
            auto* labelWidget = qobject_cast<QLabel*>(m_controls[i - 1]);
            if (labelWidget == nullptr)
                continue;
            labelWidget->setBuddy(m_controls[i]);
            name = QString::fromLatin1(label.text).trimmed();
            if (name.endsWith(QLatin1Char(':')))
                name.chop(1);
        } else {
            // A reading or an alarm state: its row's label and its column's head.
            QString row;
            QString column;
            for (const DialogControl& c : g_monitorTemplate) {
                if (c.kind != DialogControlKind::Static)
                    continue;
                if (c.x + c.w <= edit.x && c.y <= edit.y && edit.y < c.y + c.h)
                    row = QString::fromLatin1(c.text);
                else if (c.x == edit.x && c.y < edit.y)
                    column = QString::fromLatin1(c.text);
            }
            name = row + column;
        }
        m_controls[i]->setAccessibleName(name.trimmed());
    }
}

void CMonitorDlg::OnInitDialog() {
    setWindowIcon(m_hIcon);
    m_monitor.InitRecord();
}

QLineEdit* CMonitorDlg::Edit(int id) const {
    const auto it = m_edits.find(id);
    return it == m_edits.end() ? nullptr : it->second;
}

QWidget* CMonitorDlg::Control(int index) const {
    return index >= 0 && index < DIALOG_CONTROL_COUNT ? m_controls[index] : nullptr;
}

void CMonitorDlg::accept() {
    if (m_monitor.Load())
        done(Accepted);
}

void CMonitorDlg::done(int r) {
    if (m_monitor.IsInActive()) {
        // Ending now would leave the wait loop running on a hidden dialog; stop the run and
        // end once the start's teardown has closed the connection.
        m_bDonePending = true;
        m_nDoneResult = r;
        m_monitor.RequestStop();
        return;
    }
    QDialog::done(r);
}

void CMonitorDlg::OnActive() {
    const bool outermost = !m_monitor.IsInActive();
    m_monitor.OnActive();
    if (outermost && m_bDonePending) {
        m_bDonePending = false;
        QDialog::done(m_nDoneResult);
    }
}

void CMonitorDlg::PressActiveToRetry() {
    if (isVisible() && !m_monitor.IsInActive() && m_btnActive->isEnabled())
        m_btnActive->click();
}

void CMonitorDlg::timerEvent(QTimerEvent* event) {
    unsigned id = 0;
    if (!m_timers.Find(event->timerId(), id)) {
        QDialog::timerEvent(event);
        return;
    }
    m_monitor.OnTimer(id);
}

std::string CMonitorDlg::GetControlText(int id) {
    QLineEdit* edit = Edit(id);
    return edit == nullptr ? std::string() : edit->text().toStdString();
}

void CMonitorDlg::SetControlText(int id, const std::string& text) {
    QLineEdit* edit = Edit(id);
    const QString newText = QString::fromStdString(text);
    // Rewriting an unchanged text would wipe the user's selection, caret and undo history.
    if (edit != nullptr && edit->text() != newText)
        edit->setText(newText);
}

void CMonitorDlg::FocusControl(int id) {
    // Behind an open message the focus waits until it is closed.
    if (m_pRunMessage != nullptr && m_pRunMessage->isVisible()) {
        m_nFocusAfterMessage = id;
        return;
    }
    if (QLineEdit* edit = Edit(id)) {
        edit->setFocus();
        edit->selectAll();
    }
}

std::string CMonitorDlg::ControlLabel(int id) {
    // The accessible name: the label beside an input, row and column for the others.
    QLineEdit* edit = Edit(id);
    return edit == nullptr ? std::string() : edit->accessibleName().toStdString();
}

void CMonitorDlg::EnableButton(int id, bool enable) {
    QPushButton* button = id == IDOK ? m_btnExit : id == IDC_ACTIVE ? m_btnActive : nullptr;
    if (button == nullptr || button->isEnabled() == enable)
        return;
    CButtonFocus& memo = id == IDOK ? m_exitFocus : m_activeFocus;
    if (!enable) {
        // Qt hands the focus of a disabled button to the next control; note where it went.
        const bool hadFocus = focusWidget() == button;
        button->setEnabled(false);
        memo.bHadFocus = hadFocus;
        memo.pMovedTo = hadFocus ? focusWidget() : nullptr;
        return;
    }
    button->setEnabled(true);
    // Give it back, unless something has moved it since.
    if (memo.bHadFocus && focusWidget() == memo.pMovedTo)
        button->setFocus(Qt::OtherFocusReason);
    memo = {};
}

void CMonitorDlg::SetButtonText(int id, const std::string& text) {
    if (id == IDOK)
        m_btnExit->setText(QString::fromStdString(text));
    else if (id == IDC_ACTIVE)
        m_btnActive->setText(QString::fromStdString(text));
}

void CMonitorDlg::ShowMessage(const std::string& text) {
    // During a run a message must not stop the monitoring until the user presses OK.
    if (m_monitor.IsRunning()) {
        ShowRunMessage(text);
        return;
    }
    // Nor may it hold --start's tries, or the stop signals.
    if (m_startRetry.IsOn()) {
        m_startRetry.ShowError(text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(),
                    QString::fromStdString(text), QMessageBox::Ok, this);
    box.exec();
}

void CMonitorDlg::ShowRunMessage(const std::string& text) {
    // The next tick meets the same field: one box is enough.
    if (m_pRunMessage != nullptr && m_pRunMessage->isVisible())
        return;
    auto* box = new QMessageBox(QMessageBox::NoIcon, QCoreApplication::applicationName(),
                                QString::fromStdString(text), QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Modal to the dialog alone, as the message is, but the ticks go on.
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::finished, this, [this] {
        const int id = m_nFocusAfterMessage;
        m_nFocusAfterMessage = 0;
        m_pRunMessage = nullptr;
        activateWindow();
        if (id != 0)
            FocusControl(id);
    });
    m_pRunMessage = box;
    box->show();
}

bool CMonitorDlg::ChooseModule(std::size_t index) {
    if (!m_monitor.ChooseModule(index))
        return false;
    m_alarmMarks.SetShownModule(m_monitor.Chosen());
    return true;
}

void CMonitorDlg::ShowHelp() {
    if (m_pHelp == nullptr)
        m_pHelp = new CHelpWindow(this);
    m_pHelp->show();
    m_pHelp->raise();
    m_pHelp->activateWindow();
}

void CMonitorDlg::AcknowledgeAlarms() {
    m_alarmView.AcknowledgeAll();
}

CTrendWindow* CMonitorDlg::Trend() {
    if (m_pTrend == nullptr)
        m_pTrend = new CTrendWindow(this);
    return m_pTrend;
}

void CMonitorDlg::ShowTrend() {
    CTrendWindow* trend = Trend();
    if (!trend->isVisible()) {
        m_pTrendFeed->FillFromHistory(m_historyFile, QDateTime::currentMSecsSinceEpoch(),
                                      TREND_FILL_MS);
        trend->SetCurrentModule(m_monitor.Chosen());
    }
    trend->show();
    trend->raise();
    trend->activateWindow();
}

void CMonitorDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1 || event->matches(QKeySequence::HelpContents)) {
        ShowHelp();
        return;
    }
    // A stray Esc must not end a run and leave the outputs unwatched; the close box still does.
    if (event->matches(QKeySequence::Cancel) && m_monitor.IsInActive()) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool CMonitorDlg::InPause() const {
    return m_monitor.IsInActive() && !m_btnActive->isEnabled();
}

bool CMonitorDlg::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel: {
        // Only input meant for this dialog; a message box or the help window takes its own.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget != nullptr && widget->window() == this && InPause())
            return true;
        break;
    }
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void CMonitorDlg::SetTimer(unsigned id, unsigned ms) {
    m_timers.Set(id, ms);
}

void CMonitorDlg::KillTimer(unsigned id) {
    m_timers.Kill(id);
}

void CMonitorDlg::Sleep(unsigned ms) {
    QThread::msleep(ms);
}

void CMonitorDlg::DispatchWaitingEvents() {
    QtDispatchWaitingEvents();
}
