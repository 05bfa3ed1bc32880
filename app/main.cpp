// norvak-monitor: the program's entry.
#include "app/monitorapp.h"
#include "norvak/version.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

const char APP_NAME[] = "norvak-monitor";

void PrintHelp() {
    std::printf("Usage: %s [--version | --help]\n"
                "Monitors a Norvak I/O module on a serial port: its temperature and the free\n"
                "share of the system drive, with two alarm outputs.\n"
                "COM port n is the device in the environment variable NORVAK_COM<n>, else\n"
                "/dev/ttyS<n-1>.\n",
                APP_NAME);
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", APP_NAME, NORVAK_VERSION_STRING);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintHelp();
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(APP_NAME));
    QApplication::setApplicationVersion(QString::fromLatin1(NORVAK_VERSION_STRING));

    CMonitorApp theApp;
    theApp.InitInstance();
    return 0;
}
