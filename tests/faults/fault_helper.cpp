// norvak-fault-helper: the parts of the fault suite that must run in a process of their own.
//   open     ModuleOpen on COM 1, then a start as the dialog makes it; prints the code, the
//            start message and whether Active can be pressed again
//   hold     opens COM 1 and keeps it until standard input ends
//   monitor  a run on COM 1 with real one-second ticks; prints each tick, runs until killed
//            options: --max-temp N --min-disk N --disk-pct N
// COM 1 is the device in NORVAK_COM1.
#include "app/monitor.h"
#include "module/module.h"
#include "realtime_window.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {

int Open() {
    const ModuleStatus code = ModuleOpen(1, 9600, 1);
    std::printf("code %u\n", code);
    ModuleClose();

    CRealTimeWindow wnd;
    wnd.pauseScale = 0.1;
    CMonitor mon(wnd, wnd);
    wnd.monitor = &mon;
    mon.InitRecord();
    // A start that works anyway ends after its first tick.
    wnd.afterTick = [&](int) { mon.OnActive(); };
    mon.OnActive();
    for (const std::string& message : wnd.messages) {
        std::string line = message;
        for (char& c : line)
            if (c == '\n')
                c = '|';
        std::printf("message %s\n", line.c_str());
    }
    std::printf("active-enabled %d monitoring %u\n", wnd.m_enabled[IDC_ACTIVE] ? 1 : 0,
                g_bMonitoring);
    return 0;
}

int Hold() {
    const ModuleStatus code = ModuleOpen(1, 9600, 1);
    std::printf("held %u\n", code);
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    ModuleClose();
    return 0;
}

int Monitor(int argc, char** argv) {
    CRealTimeWindow wnd;
    CMonitor mon(wnd, wnd);
    wnd.monitor = &mon;
    mon.InitRecord();
    std::uint64_t diskPct = 50;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--max-temp") == 0)
            wnd.m_texts[IDC_MAX_TEMP] = argv[i + 1];
        else if (std::strcmp(argv[i], "--min-disk") == 0)
            wnd.m_texts[IDC_MIN_FREE_DISK] = argv[i + 1];
        else if (std::strcmp(argv[i], "--disk-pct") == 0)
            diskPct = std::stoull(argv[i + 1]);
    }
    wnd.diskFree = diskPct;
    wnd.diskTotal = 100;
    wnd.afterTick = [&](int n) {
        const CMonitorRecord& rec = mon.m_rec;
        std::printf("tick %d temp %d alarms %u %u\n", n, rec.m_nTemperature, rec.m_nTempAlarm,
                    rec.m_nDiskAlarm);
        std::fflush(stdout);
    };
    mon.OnActive();
    for (const std::string& message : wnd.messages)
        std::printf("message %s\n", message.c_str());
    return 1; // a run that ended by itself failed to start
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "open")
        return Open();
    if (mode == "hold")
        return Hold();
    if (mode == "monitor")
        return Monitor(argc, argv);
    std::fprintf(stderr, "usage: norvak-fault-helper open|hold|monitor [options]\n");
    return 2;
}
