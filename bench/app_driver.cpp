// Drives the monitor's own dialog (CMonitorDlg from norvak_app) as a user would: shows it,
// presses Active, and reports what the whole-process figures need.
//
//   norvak-bench-app --quit-when-shown           print "shown_ns N" at the first paint, quit
//   norvak-bench-app --active [--probe-ms MS]    press Active; print "running" once the button
//                                                reads "Stop"; then read commands on stdin:
//                                                "probe" starts the run phase of the gap
//                                                figure, "stop" (or end of input) presses Stop,
//                                                and once the dialog is idle again prints the
//                                                gaps and quits
//
// The gap probe is a precise timer: the longest time between two of its ticks is the longest
// time the thread did not handle events. Without --probe-ms nothing extra runs.

#include "app/monitordlg.h"
#include "bench/shown_probe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

enum class Phase { Idle, Starting, Waiting, Run, Stopping, Done };

// Longest gaps between probe ticks: during the run proper (both ends in it), at its stop (the
// gap ends after Stop was pressed), and at its start (everything before the run proper).
struct GapProbe {
    QElapsedTimer clock;
    qint64 lastNs = -1;
    Phase lastPhase = Phase::Idle;
    Phase phase = Phase::Idle;
    double startMs = 0;
    double runMs = 0;
    double stopMs = 0;

    void Tick() {
        qint64 now = clock.nsecsElapsed();
        if (lastNs >= 0) {
            double gap = static_cast<double>(now - lastNs) / 1e6;
            double& slot = (phase == Phase::Stopping || phase == Phase::Done) ? stopMs
                           : (lastPhase == Phase::Run && phase == Phase::Run) ? runMs
                                                                              : startMs;
            slot = std::max(slot, gap);
        }
        lastNs = now;
        lastPhase = phase;
    }
    void Enter(Phase next) { phase = next; }
};

QPushButton* FindButton(QWidget* dlg, const char* caption) {
    for (QPushButton* b : dlg->findChildren<QPushButton*>())
        if (b->text() == QLatin1String(caption))
            return b;
    return nullptr;
}

void Print(const char* key, double value) {
    std::printf("%s %.3f\n", key, value);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bool quitWhenShown = false;
    bool active = false;
    int probeMs = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quit-when-shown") == 0)
            quitWhenShown = true;
        else if (std::strcmp(argv[i], "--active") == 0)
            active = true;
        else if (std::strcmp(argv[i], "--probe-ms") == 0 && i + 1 < argc)
            probeMs = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: %s [--quit-when-shown | --active [--probe-ms MS]]\n",
                         argv[0]);
            return 2;
        }
    }

    // As the program's entry and its application object do it.
    QApplication::setApplicationName(QStringLiteral("norvak-monitor"));
    CMonitorDlg dlg;
    if (quitWhenShown)
        new CShownProbe(&dlg, true);

    GapProbe gaps;
    gaps.clock.start();
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&gaps] { gaps.Tick(); });
    if (probeMs > 0)
        probe.start(probeMs);

    QPushButton* activeButton = nullptr;
    QTimer watch;
    auto stop = [&] {
        if (gaps.phase != Phase::Waiting && gaps.phase != Phase::Run)
            return;
        gaps.Enter(Phase::Stopping);
        watch.start(20);
        if (activeButton != nullptr)
            activeButton->click();
    };

    // Commands arrive while the dialog's own wait loop runs: a socket notifier is dispatched
    // by it like any other event.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    input.setEnabled(active);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[256];
        ssize_t n = read(STDIN_FILENO, buf, sizeof buf - 1);
        if (n <= 0) {
            input.setEnabled(false);
            stop();
            return;
        }
        buf[n] = '\0';
        if (std::strstr(buf, "probe") != nullptr && gaps.phase == Phase::Waiting)
            gaps.Enter(Phase::Run);
        if (std::strstr(buf, "stop") != nullptr)
            stop();
    });

    // Watches the button: "Stop" means the run is on; enabled "Active" after a stop, idle.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (gaps.phase == Phase::Starting && activeButton->text() == QLatin1String("Stop") &&
            activeButton->isEnabled()) {
            gaps.Enter(Phase::Waiting);
            // Nothing of ours runs during the run unless the gap probe was asked for.
            watch.stop();
            std::printf("running\n");
            std::fflush(stdout);
        } else if (gaps.phase == Phase::Stopping && activeButton->isEnabled() &&
                   activeButton->text() == QLatin1String("Active")) {
            gaps.Enter(Phase::Done);
            gaps.Tick();
            Print("start_gap_ms", gaps.startMs);
            Print("run_gap_ms", gaps.runMs);
            Print("stop_gap_ms", gaps.stopMs);
            QCoreApplication::exit(0);
        }
    });

    if (active) {
        QTimer::singleShot(0, &dlg, [&] {
            activeButton = FindButton(&dlg, "Active");
            if (activeButton == nullptr) {
                std::fprintf(stderr, "no Active button\n");
                QCoreApplication::exit(1);
                return;
            }
            // The press itself blocks the thread; count from the moment before it.
            if (probeMs > 0)
                gaps.Tick();
            gaps.Enter(Phase::Starting);
            watch.start(20);
            // The click returns only when the run has ended: the run happens inside it.
            activeButton->click();
        });
    }
    dlg.exec();
    return 0;
}
