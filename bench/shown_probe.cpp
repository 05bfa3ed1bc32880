/*
 * Filters a window's events and, on the first paint, queues one print of the wall-clock time, then
 * optionally ends the application.
 */
#include "bench/shown_probe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>

long long ShownProbeNowNs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The window is the parent, so it deletes the probe.
CShownProbe::CShownProbe(QWidget* window, bool quit) : QObject(window), m_bQuit(quit) {
    window->installEventFilter(this);
}

bool CShownProbe::eventFilter(QObject* watched, QEvent* event) {
    if (!m_bSeen && event->type() == QEvent::Paint) {
        m_bSeen = true;
        // Shown once this first paint has been done: note the time after it.
        QTimer::singleShot(0, this, [this] {
            std::printf("shown_ns %lld\n", ShownProbeNowNs());
            std::fflush(stdout);
            if (m_bQuit)
                QCoreApplication::exit(0);
        });
    }
    // The filter runs before the window handles the paint; the base's false lets it through to be
    // drawn.
    return QObject::eventFilter(watched, event);
}
