// norvak-monitor: the program's entry.
#include "app/monitorapp.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include "app/console_win.h"
#endif

namespace {

const char APP_NAME[] = "norvak-monitor";

#ifdef _WIN32
const char DEFAULT_DEVICE[] = "COM<n>";
#else
const char DEFAULT_DEVICE[] = "/dev/ttyS<n-1>";
#endif

void PrintHelp() {
    std::printf("Usage: %s [--version | --help]\n"
                "Monitors a Norvak I/O module on a serial port: its temperature and the free\n"
                "share of the system drive, with two alarm outputs.\n"
                "COM port n is the device in the environment variable NORVAK_COM<n>, else\n"
                "%s.\n",
                APP_NAME, DEFAULT_DEVICE);
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const bool version = std::strcmp(argv[i], "--version") == 0;
        const bool help = std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0;
#ifdef _WIN32
        if (version || help)
            AttachParentConsoleOutput();
#endif
        if (version) {
            std::printf("%s %s\n", APP_NAME, NORVAK_VERSION);
            return 0;
        }
        if (help) {
            PrintHelp();
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(APP_NAME));
    QApplication::setApplicationVersion(QStringLiteral(NORVAK_VERSION));

    CMonitorApp theApp;
    theApp.InitInstance();
    return 0;
}
