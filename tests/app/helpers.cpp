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
constexpr int HARD_EXTRA_SECONDS = 30;
}

CMessageBoxCloser::CMessageBoxCloser() {
    QObject::connect(&m_poll, &QTimer::timeout, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        m_texts << box->text();
        box->done(QMessageBox::Ok);
    });
    m_poll.start(20);
}

void QueueClick(QWidget* widget) {
    QWindow* window = widget->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    const QPointF local = widget->mapTo(widget->window(), widget->rect().center());
    const QPointF global = widget->mapToGlobal(widget->rect().center());
    QWindowSystemInterface::handleMouseEvent(window, local, global, Qt::LeftButton, Qt::LeftButton,
                                             QEvent::MouseButtonPress);
    QWindowSystemInterface::handleMouseEvent(window, local, global, Qt::NoButton, Qt::LeftButton,
                                             QEvent::MouseButtonRelease);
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
        if (!m_done.wait_for(lock, std::chrono::seconds(seconds + HARD_EXTRA_SECONDS),
                             [this] { return m_bDone; })) {
            std::fprintf(stderr, "watchdog: the event loop is stuck; ending the test\n");
            std::_Exit(EXIT_FAILURE);
        }
    });
}

CRunWatchdog::~CRunWatchdog() {
    {
        std::lock_guard lock(m_mutex);
        m_bDone = true;
    }
    m_done.notify_all();
    m_hard.join();
}
