// Helpers for the dialog tests.
#include "helpers.h"

#include "app/monitordlg.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {
// Added to the watchdog's soft limit: with the default of 30 s the thread ends the process after
// 60 s, which leaves the event loop time to stop the run first.
constexpr int HARD_EXTRA_SECONDS = 30;
}

CMessageBoxCloser::CMessageBoxCloser() {
    QObject::connect(&m_poll, &QTimer::timeout, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        m_texts << box->text();
        m_icons.push_back(box->icon());
        box->done(QMessageBox::Ok);
    });
    m_poll.start(20);
}

void QueueClick(QWidget* widget) {
    QueueClickAt(widget, widget->rect().center());
}

void QueueClickAt(QWidget* widget, QPoint at) {
    QWindow* window = widget->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    const QPointF local = widget->mapTo(widget->window(), at);
    const QPointF global = widget->mapToGlobal(at);
    QWindowSystemInterface::handleMouseEvent(window, local, global, Qt::LeftButton, Qt::LeftButton,
                                             QEvent::MouseButtonPress);
    QWindowSystemInterface::handleMouseEvent(window, local, global, Qt::NoButton, Qt::LeftButton,
                                             QEvent::MouseButtonRelease);
}

void QueueMouseMove(QWidget* widget, QPoint at) {
    QWindow* window = widget->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    QWindowSystemInterface::handleMouseEvent(window, widget->mapTo(widget->window(), at),
                                             widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                                             QEvent::MouseMove);
}

void QueueKey(QWindow* window, int key, const QString& text, Qt::KeyboardModifiers modifiers) {
    ASSERT_NE(window, nullptr);
    QWindowSystemInterface::handleKeyEvent(window, QEvent::KeyPress, key, modifiers, text);
    QWindowSystemInterface::handleKeyEvent(window, QEvent::KeyRelease, key, modifiers, text);
}

void QueueText(QWindow* window, const QString& text) {
    for (QChar c : text) {
        // Qt key codes for digits and Latin capitals equal their character codes: '7' gives 0x30 +
        // 7 = 0x37, and 'a' gives 0x41, Key_A. The case survives in the text argument.
        const int key = c.isDigit() ? Qt::Key_0 + c.digitValue() : c.toUpper().unicode();
        QueueKey(window, key, QString(c));
    }
}

QMessageBox* VisibleMessageBox(QWidget& dlg) {
    for (QMessageBox* box : dlg.findChildren<QMessageBox*>())
        if (box->isVisible())
            return box;
    return nullptr;
}

CScript::CScript(CMonitorDlg& dlg) : m_dlg(dlg) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    m_timer.start(20);
    m_waiting.start();
}

// Add steps before the event loop runs: a tick that finds none left stops the timer, and adding a
// step does not restart it.
void CScript::Step(const char* name, std::function<bool()> ready, std::function<void()> act,
                   int limitMs) {
    m_steps.push_back({name, std::move(ready), std::move(act), limitMs});
}

void CScript::Poll() {
    if (Finished()) {
        m_timer.stop();
        return;
    }
    CStep& step = m_steps[m_next];
    if (step.ready()) {
        // Advanced before act() runs, because act() may enter a nested event loop that calls Poll
        // again; that call then sees the next step instead of repeating this one.
        ++m_next;
        m_waiting.restart();
        if (step.act)
            step.act();
        return;
    }
    if (m_waiting.elapsed() < step.limitMs)
        return;
    ADD_FAILURE() << "step \"" << step.name << "\" still waiting after " << step.limitMs << " ms";
    m_failedStep = step.name;
    // Makes Finished() true, so a test waiting for the script stops waiting.
    m_next = m_steps.size();
    m_timer.stop();
    // A box the dialog waits in would keep the run going.
    if (QMessageBox* box = VisibleMessageBox(m_dlg))
        box->done(QMessageBox::Ok);
    m_dlg.m_monitor.RequestStop();
}

CRunWatchdog::CRunWatchdog(CMonitorDlg& dlg, int seconds) {
    m_soft.setSingleShot(true);
    QObject::connect(&m_soft, &QTimer::timeout, [&dlg, seconds] {
        ADD_FAILURE() << "the run did not end within " << seconds << " s";
        if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != &dlg)
            modal->close();
        dlg.m_monitor.RequestStop();
    });
    m_soft.start(seconds * 1000);
    m_hard = std::thread([this, seconds] {
        std::unique_lock lock(m_mutex);
        // The predicate absorbs spurious wake-ups; the wait returns false only if the time is up
        // and m_bDone is still false.
        if (!m_done.wait_for(lock, std::chrono::seconds(seconds + HARD_EXTRA_SECONDS),
                             [this] { return m_bDone; })) {
            std::fprintf(stderr, "watchdog: the event loop is stuck; ending the test\n");
            // Ends the process without running destructors or exit handlers, which could block on
            // the stuck main thread.
            std::_Exit(EXIT_FAILURE);
        }
    });
}

CRunWatchdog::~CRunWatchdog() {
    {
        // The flag is set under the mutex so the thread cannot miss it between its check and its
        // wait. The join must follow, since destroying a joinable std::thread terminates the
        // program.
        std::lock_guard lock(m_mutex);
        m_bDone = true;
    }
    m_done.notify_all();
    m_hard.join();
}
