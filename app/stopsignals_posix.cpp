// Stop requests reach the event loop through a socket pair: the handler only writes one byte.
#include "app/stopsignals_posix.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_stopWriteFd = -1;

void OnStopSignal(int /*signal*/) {
    const char byte = 's';
    // Nothing to do when it fails: a byte is already waiting.
    [[maybe_unused]] const ssize_t written = ::write(g_stopWriteFd, &byte, 1);
}

} // namespace

void InstallStopSignals() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
        return; // the default action then ends the program as before
    g_stopWriteFd = fds[1];
    auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [fd = fds[0]] {
        char bytes[16];
        while (::read(fd, bytes, sizeof bytes) > 0) {
        }
        // As the window's close button: a run stops through its teardown first.
        QApplication::closeAllWindows();
    });
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}
