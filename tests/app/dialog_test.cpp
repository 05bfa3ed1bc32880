// The main dialog on the offscreen platform: defaults, captions, controls, tab order, icon,
// the ways of ending it, and a limit that holds no number.
#include "app/monitordlg.h"
#include "helpers.h"

#include "module/module.h"

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Entry i is compared with dlg.Control(i), so the order is the control index order and the table
// needs at least DIALOG_CONTROL_COUNT entries. The nine empty strings stand where TextOf finds no
// caption, as with an edit field.
const char* const TEMPLATE_TEXTS[] = {
    "Exit",       " Configuration ",
    "COM : ",     "",
    "Baud : ",    "",
    "Address : ", "",
    "Active",     "Max. Temp. (C) : ",
    "",           "Min. Free Disk Space (%): ",
    "",           "Current Status",
    "",           "",
    "Limitation", "D/O Alarm",
    "",           "",
};

// A key press and release delivered straight to `w`, as the focus widget receives them.
void SendKey(QWidget* w, int key) {
    // sendEvent runs the handler before it returns and takes no ownership, so the events can live
    // on the stack. The release still goes to `w` when the press has closed the dialog, so `w`
    // must outlive both.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// The casts pick the caption accessor by widget type. Other widgets, line edits among them, give
// an empty string, so the contents of a field never enter the caption check.
QString TextOf(QWidget* w) {
    if (auto* b = qobject_cast<QPushButton*>(w))
        return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    return {};
}

} // namespace

TEST(Dialog, StartsWithTheDefaultsAndCaptions) {
    CMonitorDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Norvak MFC demo"));
    const struct {
        int id;
        const char* text;
        bool enabled;
    } edits[] = {
        {IDC_COM_PORT, "1", true},   {IDC_BAUD, "9600", true},        {IDC_ADDRESS, "1", true},
        {IDC_MAX_TEMP, "40", true},  {IDC_MIN_FREE_DISK, "20", true}, {IDC_TEMPERATURE, "0", false},
        {IDC_FREE_DISK, "0", false}, {IDC_TEMP_ALARM, "0", false},    {IDC_DISK_ALARM, "0", false},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.id);
        // A missing control ends the test here, before the next lines dereference it.
        ASSERT_NE(dlg.Edit(e.id), nullptr);
        EXPECT_EQ(dlg.Edit(e.id)->text(), QString::fromLatin1(e.text));
        EXPECT_EQ(dlg.Edit(e.id)->isEnabled(), e.enabled);
    }
    for (int i = 0; i < DIALOG_CONTROL_COUNT; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(TextOf(dlg.Control(i)), QString::fromLatin1(TEMPLATE_TEXTS[i]));
    }
    EXPECT_EQ(dlg.m_btnExit->text(), QStringLiteral("Exit"));
    EXPECT_EQ(dlg.m_btnActive->text(), QStringLiteral("Active"));
    EXPECT_TRUE(dlg.m_btnExit->isDefault());
    EXPECT_FALSE(dlg.m_btnActive->isDefault());
    // No load has run yet, so this is the record's own starting value, which has to agree with the
    // "9600" shown in the field.
    EXPECT_EQ(dlg.m_monitor.m_rec.m_nBaud, 9600u);
}

TEST(Dialog, WindowHasNoMinimizeOrMaximizeButtonAndItsOwnIcon) {
    CMonitorDlg dlg;
    const Qt::WindowFlags flags = dlg.windowFlags();
    // The mask drops the hint bits and leaves the window type. Qt::Dialog contains the Qt::Window
    // bit plus one more (3 against 1), so a plain dialog type fails this equality.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Window) << "a top-level window, own taskbar entry";
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_EQ(dlg.parentWidget(), nullptr);
    // These tests keep the dialog on the stack and read it after it closes; deletion on close
    // would break both.
    EXPECT_FALSE(dlg.testAttribute(Qt::WA_DeleteOnClose));

    const QIcon icon = dlg.windowIcon();
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    for (int size : {16, 32}) {
        const QImage image = icon.pixmap(size, size).toImage();
        EXPECT_EQ(image.size(), QSize(size, size));
        QSet<QRgb> colours;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                colours.insert(image.pixel(x, y));
        // The set counts distinct ARGB values, so a transparent pixel counts as a colour too. The
        // upper bound holds the image to 16 colours, and the lower one rejects a blank or
        // single-colour image.
        EXPECT_LE(colours.size(), 16) << size;
        EXPECT_GE(colours.size(), 3) << size;
    }
}

TEST(Dialog, TabOrderIsTheTemplateOrder) {
    CMonitorDlg dlg;
    // The chain of controls that take the focus by Tab, from Exit round to Exit.
    QList<QWidget*> chain;
    QWidget* w = dlg.m_btnExit;
    do {
        // Qt::StrongFocus (11) includes the TabFocus bit (1), so the bit test accepts it as well.
        // The enabled check leaves out the four disabled value fields, which Tab skips.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w != &dlg)
            chain << w;
        // The focus chain is a ring, so the walk normally ends back at Exit. The limit of 64
        // collected widgets stops it if Exit is not met again.
        w = w->nextInFocusChain();
    } while (w != dlg.m_btnExit && chain.size() < 64);
    const QList<QWidget*> expected = {
        dlg.m_btnExit,   dlg.Edit(IDC_COM_PORT), dlg.Edit(IDC_BAUD),         dlg.Edit(IDC_ADDRESS),
        dlg.m_btnActive, dlg.Edit(IDC_MAX_TEMP), dlg.Edit(IDC_MIN_FREE_DISK)};
    EXPECT_EQ(chain, expected);

    // And the Tab key walks it.
    dlg.show();
    // QApplication::focusWidget() reports a widget of the active window, so the dialog must be
    // active before the focus is set and followed.
    QApplication::setActiveWindow(&dlg);
    dlg.m_btnExit->setFocus();
    // Exit, at index 0, already has the focus, so the first Tab must land on index 1. The focus
    // widget is fetched anew each round because every key moves it.
    for (int i = 1; i < expected.size(); ++i) {
        SendKey(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected[i]) << i;
    }
}

TEST(Dialog, ExitLoadsTheRecordAndEnds) {
    CMonitorDlg dlg;
    dlg.show();
    // 55 differs from the default of 40, so finding it in the record proves that Exit copied the
    // field.
    dlg.Edit(IDC_MAX_TEMP)->setText(QStringLiteral("55"));
    dlg.m_btnExit->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.m_monitor.m_rec.m_nMaxTemp, 55u);
}

TEST(Dialog, EnterWhileIdlePressesExit) {
    CMonitorDlg dlg;
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    dlg.Edit(IDC_MAX_TEMP)->setFocus();
    // The line edit does not consume Return, so it travels up to the dialog, which clicks its
    // default button, Exit.
    SendKey(dlg.Edit(IDC_MAX_TEMP), Qt::Key_Return);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST(Dialog, EscapeAndTheCloseBoxEndWithoutALoad) {
    for (bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox);
        CMonitorDlg dlg;
        dlg.show();
        QApplication::setActiveWindow(&dlg);
        // A text that is no number: a load would show a message and keep the dialog open.
        dlg.Edit(IDC_MAX_TEMP)->setText(QStringLiteral("hot"));
        if (closeBox)
            dlg.close();
        else
            SendKey(dlg.Edit(IDC_MAX_TEMP), Qt::Key_Escape);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        // The record would hold 40 after a refused load too; it is the hidden dialog and the
        // Rejected result that show no load was tried.
        EXPECT_EQ(dlg.m_monitor.m_rec.m_nMaxTemp, 40u);
    }
}

TEST(Dialog, LimitThatIsNoNumberStopsTheLoadButActiveGoesOn) {
    CMonitorDlg dlg;
    CRunWatchdog watchdog(dlg);
    CMessageBoxCloser closer;
    dlg.show();
    // Address, baud, COM and the minimum come before the maximum in the load; address 0
    // makes the start
    // fail at once, which shows that the press went on with the values the load took.
    dlg.Edit(IDC_ADDRESS)->setText(QStringLiteral("0"));
    dlg.Edit(IDC_BAUD)->setText(QStringLiteral("19200"));
    dlg.Edit(IDC_MAX_TEMP)->setText(QStringLiteral("4O"));
    dlg.Edit(IDC_MIN_FREE_DISK)->setText(QStringLiteral("33"));
    dlg.Edit(IDC_TEMP_ALARM)->setText(QStringLiteral("1")); // after 1004: not loaded

    dlg.m_btnActive->click();

    ASSERT_EQ(closer.m_texts.size(), 2) << closer.m_texts.join(QStringLiteral(" | ")).toStdString();
    // The message names the field by its label; neither box carries an icon.
    EXPECT_EQ(closer.m_texts[0],
              QStringLiteral("Max. Temp. (C): Enter a whole number from 0 to 4294967295."));
    EXPECT_EQ(closer.m_icons, (std::vector<int>{QMessageBox::NoIcon, QMessageBox::NoIcon}));
    EXPECT_TRUE(
        closer.m_texts[1].startsWith(QStringLiteral("Norvak Initialize Error! Error Code=102")))
        << closer.m_texts[1].toStdString();
    EXPECT_EQ(dlg.m_monitor.m_rec.m_nAddress, 0u);
    EXPECT_EQ(dlg.m_monitor.m_rec.m_nBaud, 19200u);
    EXPECT_EQ(dlg.m_monitor.m_rec.m_nMaxTemp, 40u) << "the bad field keeps its old value";
    EXPECT_EQ(dlg.m_monitor.m_rec.m_dwMinFreeDiskPct, 33u) << "1005 is loaded before 1004";
    EXPECT_EQ(dlg.m_monitor.m_rec.m_nTempAlarm, 0u) << "1008 comes after it";
    EXPECT_EQ(g_modulePort, 0);
    EXPECT_TRUE(dlg.m_btnActive->isEnabled());
    EXPECT_EQ(dlg.m_btnActive->text(), QStringLiteral("Active"));

    // Exit loads too: the message again, and the dialog stays open.
    closer.m_texts.clear();
    dlg.m_btnExit->click();
    ASSERT_EQ(closer.m_texts.size(), 1);
    EXPECT_EQ(closer.m_texts[0],
              QStringLiteral("Max. Temp. (C): Enter a whole number from 0 to 4294967295."));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.focusWidget(), dlg.Edit(IDC_MAX_TEMP));
    EXPECT_EQ(dlg.Edit(IDC_MAX_TEMP)->selectedText(), QStringLiteral("4O"));
}

TEST(Dialog, MessageBoxIsOwnedByTheDialogWithOnlyOkAndTheApplicationsName) {
    CMonitorDlg dlg;
    CRunWatchdog watchdog(dlg);
    dlg.show();
    QString title;
    QWidget* parent = nullptr;
    int buttons = 0;
    // The poller has to exist before ShowMessage, which blocks until the box ends. It runs inside
    // that wait, and returning false makes it try again 20 ms later.
    CPoller poll([&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return false;
        // Everything is copied out before done(), since the box may be gone once ShowMessage
        // returns.
        title = box->windowTitle();
        parent = box->parentWidget();
        buttons = static_cast<int>(box->buttons().size());
        box->done(QMessageBox::Ok);
        return true;
    });
    dlg.ShowMessage("hello");
    EXPECT_EQ(title, QCoreApplication::applicationName());
    EXPECT_EQ(parent, &dlg);
    EXPECT_EQ(buttons, 1);
}

TEST(Dialog, ClickThroughTheWindowSystemQueueReachesActive) {
    CMonitorDlg dlg;
    CRunWatchdog watchdog(dlg);
    CMessageBoxCloser closer;
    dlg.show();
    dlg.Edit(IDC_ADDRESS)->setText(QStringLiteral("0"));
    QueueClick(dlg.m_btnActive);
    EXPECT_TRUE(closer.m_texts.isEmpty()) << "a queued click waits for the queue";
    EXPECT_TRUE(WaitUntil([&] { return !closer.m_texts.isEmpty(); }, 10000));
    // The EXPECT above lets the test continue after a timeout, so this stops it before element 0
    // of an empty list is read.
    ASSERT_FALSE(closer.m_texts.isEmpty());
    EXPECT_TRUE(closer.m_texts[0].startsWith(QStringLiteral("Norvak Initialize Error!")));
}

TEST(Dialog, FailedStartFromTheKeyboardLeavesTheFocusOnActive) {
    CMonitorDlg dlg;
    CRunWatchdog watchdog(dlg);
    CMessageBoxCloser closer;
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    dlg.Edit(IDC_ADDRESS)->setText(QStringLiteral("0"));
    dlg.m_btnActive->setFocus(Qt::TabFocusReason);
    QueueKey(dlg.windowHandle(), Qt::Key_Space, QStringLiteral(" "));
    // The closer stores the text while the box is still open, so the text alone would end the wait
    // in the middle of the press. The second condition holds the checks back until the start has
    // unwound.
    EXPECT_TRUE(
        WaitUntil([&] { return !closer.m_texts.isEmpty() && !dlg.m_monitor.IsInActive(); }, 10000));
    ASSERT_EQ(closer.m_texts.size(), 1);
    EXPECT_TRUE(closer.m_texts[0].startsWith(QStringLiteral("Norvak Initialize Error!")));
    EXPECT_TRUE(dlg.m_btnActive->isEnabled());
    EXPECT_EQ(dlg.focusWidget(), dlg.m_btnActive);
    EXPECT_EQ(dlg.Edit(IDC_MAX_TEMP)->text(), QStringLiteral("40"));
}
