// norvak-soak: runs the module link against norvak-sim for a number of exchanges, switching
// the simulator's faults on and off at random, and prints what it cost: exchanges per second,
// failures by code, readings that were wrong, peak memory and open descriptors.
//
//   norvak-soak --sim build/default/sim/norvak-sim [--exchanges 100000] [--seed 1]
#include "module/module.h"
#include "uart/uart.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr std::int32_t COM_PORT = 1;
constexpr std::int32_t BAUD = 9600;
constexpr std::int32_t TEMPERATURE = 25;
constexpr int LOG_WAIT_MS = 3000;
// After a failure that says the device is gone, do not spin: a monitor polls once a second.
constexpr int GONE_PAUSE_MS = 5;

// A fault of the simulator and how many exchanges it stays on (timeout faults cost 300 ms
// an exchange, so they stay on for few).
struct CFault {
    const char* control; // the control line that switches it on
    const char* name;    // its name in the log
    int minExchanges;
    int maxExchanges;
};

const std::vector<CFault> g_faults = {
    {"fault silence", "silence", 1, 4},
    {"fault garbage", "garbage", 10, 200},
    {"fault no-bang", "no-bang", 10, 200},
    {"fault error", "error", 10, 200},
    {"fault overlong", "overlong", 10, 200},
    {"fault overlong 400", "overlong", 5, 50},
    {"fault split", "split", 10, 100},
    {"fault late 400", "late", 1, 4},
    {"fault trickle", "trickle", 1, 4},
    {"fault partial", "partial", 1, 4},
    {"fault double", "double", 10, 200},
    {"fault nulff", "nulff", 10, 200},
    {"fault flood", "flood", 10, 200},
    {"fault counter", "counter", 10, 200},
    {"fault unsolicited 50", "unsolicited", 10, 200},
    {"hangup-reappear 200", "hangup", 0, 0},
};

int OpenFds() {
    return static_cast<int>(QDir("/proc/self/fd")
                                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                                .size()) -
           1; // the listing's own descriptor
}

long PeakRssKiB() {
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The simulator as a child process, its log in a file that this side reads as it grows.
class CSim {
public:
    bool Start(const QString& program, const QString& dir) {
        m_link = dir + "/com1";
        m_logPath = dir + "/sim.log";
        m_proc.setStandardOutputFile(m_logPath);
        m_proc.setProcessChannelMode(QProcess::SeparateChannels);
        m_proc.start(program, {"--link", m_link, "--temp", QString::number(TEMPERATURE)});
        if (!m_proc.waitForStarted(LOG_WAIT_MS))
            return false;
        return WaitFor("ready ");
    }

    // Sends one control line; waits until the log shows `expect` when it is not empty.
    bool Control(const std::string& line, const std::string& expect) {
        m_proc.write((line + "\n").c_str());
        m_proc.waitForBytesWritten(LOG_WAIT_MS);
        return expect.empty() || WaitFor(expect);
    }

    void Stop() {
        m_proc.write("quit\n");
        m_proc.waitForBytesWritten(LOG_WAIT_MS);
        if (!m_proc.waitForFinished(LOG_WAIT_MS)) {
            m_proc.kill();
            m_proc.waitForFinished(LOG_WAIT_MS);
        }
    }

    const QString& Link() const { return m_link; }

private:
    // Reads the log on from where the last wait stopped until a line starts with `prefix`.
    bool WaitFor(const std::string& prefix) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < LOG_WAIT_MS) {
            QFile file(m_logPath);
            if (file.open(QIODevice::ReadOnly) && file.seek(m_offset)) {
                m_pending += file.readAll().toStdString();
                m_offset = file.pos();
            }
            for (std::size_t nl = m_pending.find('\n'); nl != std::string::npos;
                 nl = m_pending.find('\n')) {
                const std::string line = m_pending.substr(0, nl);
                m_pending.erase(0, nl + 1);
                if (line.rfind(prefix, 0) == 0)
                    return true;
            }
            QThread::msleep(2);
        }
        return false;
    }

    QProcess m_proc;
    QString m_link;
    QString m_logPath;
    qint64 m_offset = 0;
    std::string m_pending;
};

struct CCounts {
    std::map<ModuleStatus, long> failures;
    std::map<std::string, long> faultsDrawn;
    std::map<std::string, long> wrongByFault;
    long wrongReadings = 0;
    long wrongWhileHealthy = 0;
};

void PrintUsage() {
    std::fprintf(stderr, "usage: norvak-soak --sim PATH [--exchanges N] [--seed S]\n");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString simPath = qEnvironmentVariable("NORVAK_SIM");
    long exchanges = 100000;
    unsigned seed = 1;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--sim" && i + 1 < args.size())
            simPath = args[++i];
        else if (args[i] == "--exchanges" && i + 1 < args.size())
            exchanges = args[++i].toLong();
        else if (args[i] == "--seed" && i + 1 < args.size())
            seed = args[++i].toUInt();
        else {
            PrintUsage();
            return 2;
        }
    }
    if (simPath.isEmpty() || exchanges <= 0) {
        PrintUsage();
        return 2;
    }

    QTemporaryDir dir;
    CSim sim;
    if (!dir.isValid() || !sim.Start(simPath, dir.path())) {
        std::fprintf(stderr, "norvak-soak: cannot start the simulator %s\n", qPrintable(simPath));
        return 1;
    }
    qputenv("NORVAK_COM1", QFile::encodeName(sim.Link()));

    const int fdsStart = OpenFds();
    const ModuleStatus opened = ModuleOpen(COM_PORT, BAUD, 1);
    if (opened != MODULE_OK) {
        std::fprintf(stderr, "norvak-soak: open failed with code %u\n", opened);
        sim.Stop();
        return 1;
    }
    const int fdsOpen = OpenFds();

    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> healthyRun(50, 500);
    std::uniform_int_distribution<std::size_t> pickFault(0, g_faults.size() - 1);
    CCounts counts;
    long done = 0;
    long nextChange = healthyRun(rng);
    const CFault* active = nullptr;
    long healthySince = 0;
    long activeSince = 0;
    // A late reply can outlive its fault: a wrong reading may be the last fault's doing.
    std::string lastEnded = "none";
    int outputState = 0;

    QElapsedTimer clock;
    clock.start();
    while (done < exchanges) {
        if (done == nextChange) {
            if (active != nullptr) {
                sim.Control("fault off", "fault ");
                lastEnded = active->control;
                active = nullptr;
                healthySince = done;
                nextChange = done + healthyRun(rng);
            } else {
                const CFault& fault = g_faults[pickFault(rng)];
                ++counts.faultsDrawn[fault.control];
                if (fault.maxExchanges == 0) {
                    // The hang-up runs on by itself; the exchanges meanwhile see it.
                    sim.Control(fault.control, "hangup");
                    lastEnded = fault.control;
                    healthySince = done;
                    nextChange = done + healthyRun(rng);
                } else {
                    sim.Control(fault.control, std::string("fault ") + fault.name + " on");
                    active = &fault;
                    activeSince = done;
                    std::uniform_int_distribution<int> length(fault.minExchanges,
                                                              fault.maxExchanges);
                    nextChange = done + length(rng);
                }
            }
        }

        // Mostly reads, as a monitor does; every tenth exchange an output command.
        ModuleStatus status = MODULE_OK;
        if (done % 10 == 9) {
            outputState ^= 1;
            status = ModuleSetOutput(0, outputState);
        } else {
            std::int32_t value = 0;
            status = ModuleReadValue(0, value);
            if (status == MODULE_OK && value != TEMPERATURE) {
                ++counts.wrongReadings;
                const std::string during = active != nullptr ? active->control : "none";
                // Show the first few outside the counting fault, whose readings are counts.
                if (during != "fault counter" &&
                    counts.wrongReadings - counts.wrongByFault["fault counter"] <= 10)
                    std::printf(
                        "wrong reading %d at exchange %ld (fault: %s, on for %ld exchanges; "
                        "%ld exchanges after %s ended)\n",
                        value, done, during.c_str(), active != nullptr ? done - activeSince : 0,
                        done - healthySince, lastEnded.c_str());
                ++counts.wrongByFault[during];
                // The line is back in step within two exchanges of a fault's end.
                if (active == nullptr && done - healthySince >= 2)
                    ++counts.wrongWhileHealthy;
            }
        }
        ++done;
        if (status != MODULE_OK) {
            ++counts.failures[status];
            if (status == UART_ERR_NO_DEVICE || status == UART_ERR_IO)
                QThread::msleep(GONE_PAUSE_MS);
        }
        // The monitor's event loop runs between exchanges; so does this one.
        QCoreApplication::processEvents();
    }
    const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    if (active != nullptr)
        sim.Control("fault off", "fault ");
    ModuleClose();
    const int fdsEnd = OpenFds();
    sim.Stop();

    std::printf("norvak-soak: seed %u, %ld exchanges in %.1f s: %.0f exchanges/s\n", seed, done,
                seconds, static_cast<double>(done) / seconds);
    long failed = 0;
    for (const auto& [code, n] : counts.failures)
        failed += n;
    std::printf("failures: %ld\n", failed);
    for (const auto& [code, n] : counts.failures)
        std::printf("  code %3u  %8ld  %s\n", code, n, ModuleStatusText(code));
    std::printf("wrong readings (status 0, value not %d): %ld, of them with no fault on: %ld\n",
                TEMPERATURE, counts.wrongReadings, counts.wrongWhileHealthy);
    for (const auto& [fault, n] : counts.wrongByFault)
        std::printf("  wrong while %-22s %5ld\n", fault.c_str(), n);
    std::printf("faults drawn:\n");
    for (const auto& [fault, n] : counts.faultsDrawn)
        std::printf("  %-22s %5ld\n", fault.c_str(), n);
    std::printf("peak RSS: %ld KiB\n", PeakRssKiB());
    std::printf("open fds: %d at start, %d with the port open, %d at the end\n", fdsStart, fdsOpen,
                fdsEnd);
    return counts.wrongWhileHealthy == 0 && fdsEnd == fdsStart ? 0 : 1;
}
