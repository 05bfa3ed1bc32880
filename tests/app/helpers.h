// Helpers for the dialog tests: a closer for message boxes, clicks through the window
// system's queue, and watchdogs so a broken wait loop fails instead of hanging.
#pragma once

#include "common/wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QStringList>
#include <QTimer>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// Prints a QString as text in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

class QMessageBox;
class QWidget;
class QWindow;
class CMonitorDlg;

// Closes every message box that becomes the active modal widget, and keeps its text and icon.
class CMessageBoxCloser : public QObject {
public:
    CMessageBoxCloser();
    QStringList m_texts;
    std::vector<int> m_icons; // QMessageBox::Icon of each

private:
    QTimer m_poll;
};

// Presses and releases the left button at the centre of `widget`, through the window
// system's queue: the click reaches the widget only when that queue is dispatched.
void QueueClick(QWidget* widget);
// The same at `at`, in the widget's coordinates.
void QueueClickAt(QWidget* widget, QPoint at);
// Moves the pointer, no button pressed, to `at` in the widget, through the same queue.
void QueueMouseMove(QWidget* widget, QPoint at);

// Presses and releases `key` (with `text`, what it types) in `window`, through the window
// system's queue: it reaches the window's focus widget only when that queue is dispatched.
void QueueKey(QWindow* window, int key, const QString& text = {},
              Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Types `text` into `window`, a key per character, through the window system's queue.
void QueueText(QWindow* window, const QString& text);

// The message box the dialog shows, or null.
QMessageBox* VisibleMessageBox(QWidget& dlg);

// Scripted steps run from the event loop (and so from the dialog's wait loop), one at a time:
// each waits until its condition holds, then acts. A step that waits past its limit fails the
// test, closes any message box and stops the run, so a fault fails instead of hanging.
class CScript {
public:
    explicit CScript(CMonitorDlg& dlg);
    // Adds a step named `name`: once `ready()` is true, `act()` runs.
    void Step(const char* name, std::function<bool()> ready, std::function<void()> act = {},
              int limitMs = 20000);
    // True when every step has run or one timed out.
    bool Finished() const { return m_next >= m_steps.size(); }
    // Name of the step that timed out, or empty.
    std::string m_failedStep;

private:
    struct CStep {
        std::string name;
        std::function<bool()> ready;
        std::function<void()> act;
        int limitMs;
    };
    void Poll();

    CMonitorDlg& m_dlg;
    std::vector<CStep> m_steps;
    std::size_t m_next = 0;
    QElapsedTimer m_waiting;
    QTimer m_timer;
};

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
