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

struct CDriverOptions {
    bool quitWhenShown = false;
    bool active = false;
    int probeMs = 0;
};

// Reads the command line into `options`; false (after the usage) when it is wrong.
bool ParseOptions(int argc, char** argv, CDriverOptions& options) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quit-when-shown") == 0)
            options.quitWhenShown = true;
        else if (std::strcmp(argv[i], "--active") == 0)
            options.active = true;
        else if (std::strcmp(argv[i], "--probe-ms") == 0 && i + 1 < argc)
            options.probeMs = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: %s [--quit-when-shown | --active [--probe-ms MS]]\n",
                         argv[0]);
            return false;
        }
    }
    return true;
}

// The monitor's dialog and what drives and watches it: the gap probe, the button watch and
// the commands on standard input.
class CAppDriver {
public:
    explicit CAppDriver(const CDriverOptions& options);
    // Runs the dialog modally until it is closed or the driver quits.
    void Exec() { m_dlg.exec(); }

private:
    // Presses Stop once the run is on (or starting to wait).
    void Stop();
    // A command (or the end of input) on standard input.
    void OnInput();
    // Reads the button: "Stop" means the run is on; enabled "Active" after a stop, idle.
    void OnWatch();
    // Finds Active and presses it; the run happens inside the click.
    void PressActive();

    CDriverOptions m_options;
    CMonitorDlg m_dlg;
    GapProbe m_gaps;
    QTimer m_probe;
    QPushButton* m_activeButton = nullptr;
    QTimer m_watch;
    QSocketNotifier m_input;
};

CAppDriver::CAppDriver(const CDriverOptions& options)
    : m_options(options), m_input(STDIN_FILENO, QSocketNotifier::Read) {
    if (m_options.quitWhenShown)
        new CShownProbe(&m_dlg, true);

    m_gaps.clock.start();
    m_probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_probe, &QTimer::timeout, [this] { m_gaps.Tick(); });
    if (m_options.probeMs > 0)
        m_probe.start(m_options.probeMs);

    // Commands arrive while the dialog's own wait loop runs: a socket notifier is dispatched
    // by it like any other event.
    m_input.setEnabled(m_options.active);
    QObject::connect(&m_input, &QSocketNotifier::activated, [this] { OnInput(); });
    QObject::connect(&m_watch, &QTimer::timeout, [this] { OnWatch(); });

    if (m_options.active)
        QTimer::singleShot(0, &m_dlg, [this] { PressActive(); });
}

void CAppDriver::Stop() {
    if (m_gaps.phase != Phase::Waiting && m_gaps.phase != Phase::Run)
        return;
    m_gaps.Enter(Phase::Stopping);
    m_watch.start(20);
    if (m_activeButton != nullptr)
        m_activeButton->click();
}

void CAppDriver::OnInput() {
    char buf[256];
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf - 1);
    if (n <= 0) {
        m_input.setEnabled(false);
        Stop();
        return;
    }
    buf[n] = '\0';
    if (std::strstr(buf, "probe") != nullptr && m_gaps.phase == Phase::Waiting)
        m_gaps.Enter(Phase::Run);
    if (std::strstr(buf, "stop") != nullptr)
        Stop();
}

void CAppDriver::OnWatch() {
    if (m_gaps.phase == Phase::Starting && m_activeButton->text() == QLatin1String("Stop") &&
        m_activeButton->isEnabled()) {
        m_gaps.Enter(Phase::Waiting);
        // Nothing of ours runs during the run unless the gap probe was asked for.
        m_watch.stop();
        std::printf("running\n");
        std::fflush(stdout);
    } else if (m_gaps.phase == Phase::Stopping && m_activeButton->isEnabled() &&
               m_activeButton->text() == QLatin1String("Active")) {
        m_gaps.Enter(Phase::Done);
        m_gaps.Tick();
        Print("start_gap_ms", m_gaps.startMs);
        Print("run_gap_ms", m_gaps.runMs);
        Print("stop_gap_ms", m_gaps.stopMs);
        QCoreApplication::exit(0);
    }
}

void CAppDriver::PressActive() {
    m_activeButton = FindButton(&m_dlg, "Active");
    if (m_activeButton == nullptr) {
        std::fprintf(stderr, "no Active button\n");
        QCoreApplication::exit(1);
        return;
    }
    // The press itself blocks the thread; count from the moment before it.
    if (m_options.probeMs > 0)
        m_gaps.Tick();
    m_gaps.Enter(Phase::Starting);
    m_watch.start(20);
    // The click returns only when the run has ended: the run happens inside it.
    m_activeButton->click();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    CDriverOptions options;
    if (!ParseOptions(argc, argv, options))
        return 2;

    // As the program's entry and its application object do it.
    QApplication::setApplicationName(QStringLiteral("norvak-monitor"));
    CAppDriver driver(options);
    driver.Exec();
    return 0;
}
