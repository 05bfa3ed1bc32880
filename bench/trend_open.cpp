// What a person waits for when the trend window first opens in a dialog of 40 modules with a
// day of history behind it: the last hour read from the history file (about 200 MB), put into
// the window, and drawn. On Qt's offscreen platform; a new dialog for each round.
//
//   norvak-bench-trend-open [--rounds N] [--dir DIR]
// Prints one line per round and the median and the worst, in milliseconds.
#include "app/monitordlg.h"
#include "app/trendwindow.h"
#include "bench/historyday.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint32_t MODULES = 40;

// One opening: milliseconds from the key's handler to the last hour drawn.
double OpenOnce(const std::string& path) {
    CMonitorDlg dlg;
    MonitorLineSettings line;
    std::vector<std::pair<std::uint32_t, std::string>> modules;
    for (std::uint32_t a = 1; a <= MODULES; ++a) {
        MonitorModuleSettings module;
        module.address = a;
        module.name = "Kiln " + std::to_string(a);
        line.modules.push_back(module);
        modules.emplace_back(a, module.name);
    }
    dlg.m_alarmView.SetModules(modules);
    dlg.m_monitor.SetLine(line);
    dlg.SetHistoryFile(path);
    dlg.show();
    QApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    dlg.ShowTrend();
    dlg.Trend()->repaint();
    QApplication::processEvents();
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    if (dlg.Trend()->Series(0).Size() < 3000)
        std::fprintf(stderr, "only %zu readings of module 1 were filled\n",
                     dlg.Trend()->Series(0).Size());
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    std::string dirPath = QDir::tempPath().toStdString();
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--dir") == 0)
            dirPath = argv[i + 1];
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir(QString::fromStdString(dirPath + "/norvak-bench-trend-open-XXXXXX"));
    const std::string path = dir.path().toStdString() + "/history.csv";
    if (!dir.isValid() ||
        !BenchWriteHistoryDay(path, QDateTime::currentMSecsSinceEpoch(), MODULES)) {
        std::fprintf(stderr, "cannot write a history file in %s\n", dirPath.c_str());
        return 1;
    }
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        times.push_back(OpenOnce(path));
        std::printf("round %d: %.1f ms\n", r + 1, times.back());
    }
    std::sort(times.begin(), times.end());
    std::printf("trend window's first opening, 40 modules, 24 h history: median %.1f ms, worst "
                "%.1f ms\n",
                times[times.size() / 2], times.back());
    return 0;
}
