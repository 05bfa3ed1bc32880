// Stop signals on POSIX: the handler writes the signal's number into a socket pair, whose
// other end a socket notifier reads on the event loop.
#include "runtime/stopsignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const int STOP_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

int g_signalFds[2] = {-1, -1};
std::function<void(const char*)> g_onStop;

const char* SignalName(int signal) {
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

void OnSignal(int signal) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // Non-blocking: a full pipe means enough requests are already waiting.
    [[maybe_unused]] const ssize_t n = write(g_signalFds[0], &byte, 1);
    errno = saved;
}

void ReadSignals() {
    unsigned char bytes[16];
    for (;;) {
        const ssize_t n = read(g_signalFds[1], bytes, sizeof bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i) {
            if (g_onStop)
                g_onStop(SignalName(bytes[i]));
        }
    }
}

} // namespace

bool CatchStopSignals(std::function<void(const char* name)> onStop, std::string& error) {
    if (QCoreApplication::instance() == nullptr) {
        error = "no application object";
        return false;
    }
    if (g_signalFds[0] < 0 &&
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_signalFds) != 0) {
        error = std::string("socketpair: ") + std::strerror(errno);
        return false;
    }
    g_onStop = std::move(onStop);
    static QSocketNotifier* notifier = nullptr;
    if (notifier == nullptr) {
        notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read,
                                       QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, [] { ReadSignals(); });
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A reader of the log that went away must not end the monitoring: its lines are lost,
    // the alarms go on.
    std::signal(SIGPIPE, SIG_IGN);
    // Nor a file size limit (LimitFSIZE=): the metrics write fails with EFBIG and is logged.
    std::signal(SIGXFSZ, SIG_IGN);
    for (int signal : STOP_SIGNALS) {
        if (sigaction(signal, &action, nullptr) != 0) {
            error = std::string("sigaction: ") + std::strerror(errno);
            return false;
        }
    }
    return true;
}

void BlockSignalsOnThisThread() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
}
