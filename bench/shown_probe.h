// Notes the moment a top-level window is first painted: the "dialog shown" of the start-up
// figure. Prints "shown_ns <wall-clock ns>" so a launcher can subtract its own start time.
#pragma once

#include <QObject>

class QWidget;

class CShownProbe : public QObject {
public:
    // Watches `window`; with `quit` the application quits once the window is shown.
    CShownProbe(QWidget* window, bool quit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_bQuit;
    bool m_bSeen = false;
};

// Wall-clock time in nanoseconds, comparable with `date +%s%N` in the launching shell.
long long ShownProbeNowNs();
