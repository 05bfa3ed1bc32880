// Helpers for the dialog tests: a closer for message boxes, clicks through the window
// system's queue, and watchdogs so a broken wait loop fails instead of hanging.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QPoint>
#include <QStringList>
#include <QTimer>

#include <condition_variable>
#include <mutex>
#include <thread>

class QWidget;
class CMonitorDlg;

// Closes every message box that becomes the active modal widget, and keeps its text.
class CMessageBoxCloser : public QObject {
public:
    CMessageBoxCloser();
    QStringList m_texts;

private:
    QTimer m_poll;
};

// Presses and releases the left button at the centre of `widget`, through the window
// system's queue: the click reaches the widget only when that queue is dispatched.
void QueueClick(QWidget* widget);

// Fails the test and stops the run after `seconds`, from the event loop; a second,
// thread-based guard ends the process if even that cannot run.
class CRunWatchdog {
public:
    CRunWatchdog(CMonitorDlg& dlg, int seconds = 30);
    ~CRunWatchdog();
    CRunWatchdog(const CRunWatchdog&) = delete;
    CRunWatchdog& operator=(const CRunWatchdog&) = delete;

private:
    QTimer m_soft;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_bDone = false;
    std::thread m_hard;
};

// Dispatches events until `done` returns true or `timeoutMs` passed; the last `done()`.
template <typename F> bool WaitUntil(F done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Runs `step` every 20 ms from the event loop (and so from the dialog's wait loop) until it
// returns true.
class CPoller {
public:
    template <typename F> explicit CPoller(F step) {
        QObject::connect(&m_timer, &QTimer::timeout, [this, step]() mutable {
            if (step())
                m_timer.stop();
        });
        m_timer.start(20);
    }

private:
    QTimer m_timer;
};
