/*
 * Polls a condition until it holds or the time is up, while keeping Qt's events flowing on the
 * application's thread.
 */
#include "wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {
constexpr qint64 STEP_MS = 20;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    const QCoreApplication* app = QCoreApplication::instance();
    const bool dispatch = app != nullptr && QThread::currentThread() == app->thread();
    for (;;) {
        if (done())
            return true;
        // One last check, as the condition may have come true since the check above.
        if (deadline.hasExpired())
            return done();
        // With 300 ms left the step is 20, with 5 left it is 5, and with 0 left it is 1.
        const qint64 step = std::clamp<qint64>(deadline.remainingTime(), 1, STEP_MS);
        if (dispatch) {
            // The timer bounds the wait for more events: no spinning, no wait past the step.
            QTimer wake;
            wake.setSingleShot(true);
            wake.start(static_cast<int>(step));
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(step));
        }
    }
}
