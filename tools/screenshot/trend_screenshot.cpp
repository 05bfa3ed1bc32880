// Shows the trend window fed with a synthetic hour of three modules (the first with
// temperature alarms, a disk alarm and a few failed reads, its temperature alarm still on),
// and saves it to a PNG file.
//
//   norvak-trend-screenshot OUT.png
//
// It opens no serial port: the readings are made up here. Exit code 0 once the file is written.
#include "app/trendwindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <set>

namespace {

constexpr std::int64_t END_MS = 1798970400000; // 2027-01-03 10:00 UTC
constexpr int SECONDS = 3600;
constexpr int MAX_TEMP = 40;
constexpr int TEMP_DEADBAND = 2;
constexpr int MIN_FREE = 20;
constexpr int DISK_DEADBAND = 2;

// The alarms as a run with the deadbands decides them.
struct CDecider {
    bool temp = false;
    bool disk = false;
    void Decide(TrendReading& r) {
        temp = !r.temperature || *r.temperature >= MAX_TEMP ||
               (temp && *r.temperature >= MAX_TEMP - TEMP_DEADBAND);
        disk = !r.freePct || *r.freePct <= MIN_FREE ||
               (disk && *r.freePct <= MIN_FREE + DISK_DEADBAND);
        r.tempAlarm = temp;
        r.diskAlarm = disk;
    }
};

// An hour of module `m`: a slow wave whose peaks cross the maximum for the first.
void Feed(CTrendWindow& w, std::size_t m, double base) {
    const std::set<int> failed = m == 0 ? std::set<int>{1495, 2930} : std::set<int>{};
    CDecider decider;
    for (int s = 0; s < SECONDS; ++s) {
        TrendReading r;
        r.timeMs = END_MS - (SECONDS - 1 - s) * 1000LL;
        const double phase = 2 * std::numbers::pi * (s - 3150) / 1800.0;
        // Twenty seconds of silence, and two single failed reads.
        if (!failed.contains(s) && (m != 0 || s < 600 || s >= 620))
            r.temperature = static_cast<std::int32_t>(std::lround(base + 6 * std::sin(phase)));
        double free = 28 - 5.0 * s / SECONDS;
        if (m == 0 && s >= 2100 && s < 2500)
            free -= 6;
        r.freePct = static_cast<std::uint32_t>(free);
        decider.Decide(r);
        w.AddReading(m, r);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QApplication app(argc, argv);
    CTrendWindow w;
    w.SetModules({{1, "Furnace"}, {2, "Dryer"}, {3, "Cold store"}});
    const double bases[] = {35, 30, 4};
    for (std::size_t m = 0; m < 3; ++m) {
        w.SetLimits(m, {MAX_TEMP, TEMP_DEADBAND, MIN_FREE, DISK_DEADBAND});
        Feed(w, m, bases[m]);
        const TrendReading last = *w.Series(m).Latest();
        TrendModuleRow row;
        row.temperature = last.temperature;
        row.freePct = last.freePct;
        row.tempAlarm = last.tempAlarm;
        row.tempState = last.tempAlarm ? MonitorAckState::Unacknowledged : MonitorAckState::Normal;
        row.diskAlarm = last.diskAlarm;
        row.diskState = m == 0 ? MonitorAckState::ReturnedUnacknowledged : MonitorAckState::Normal;
        w.SetModuleRow(m, row);
    }
    w.resize(960, 700);
    w.show();
    QTimer::singleShot(300, &w, [&] {
        // The read-out at the second alarm period's start, moved there by the keyboard: a
        // pointer event would be undone by the real pointer outside the window.
        CTrendPlot* plot = w.Plot();
        plot->setFocus();
        const auto press = [plot](int key, Qt::KeyboardModifiers modifiers) {
            QKeyEvent event(QEvent::KeyPress, key, modifiers);
            QCoreApplication::sendEvent(plot, &event);
        };
        press(Qt::Key_Home, Qt::NoModifier);
        for (int i = 0; i < 36; ++i)
            press(Qt::Key_Right, Qt::ShiftModifier);
    });
    // Grabbed once the display has the repainted window.
    QTimer::singleShot(600, &w, [&] {
        QPixmap shot;
        if (QGuiApplication::platformName() == QLatin1String("xcb") && w.screen() != nullptr)
            shot = w.screen()->grabWindow(w.winId());
        if (shot.isNull())
            shot = w.grab();
        const bool saved = shot.save(out, "PNG");
        std::printf(saved ? "wrote %s\n" : "cannot write %s\n", argv[1]);
        QCoreApplication::exit(saved ? 0 : 1);
    });
    return app.exec();
}
