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

struct COptions {
    QString simPath;
    long exchanges = 100000;
    unsigned seed = 1;
};

// Reads the command line into `options`; false (after the usage) when it is wrong.
bool ParseOptions(const QStringList& args, COptions& options) {
    options.simPath = qEnvironmentVariable("NORVAK_SIM");
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--sim" && i + 1 < args.size())
            options.simPath = args[++i];
        else if (args[i] == "--exchanges" && i + 1 < args.size())
            options.exchanges = args[++i].toLong();
        else if (args[i] == "--seed" && i + 1 < args.size())
            options.seed = args[++i].toUInt();
        else {
            PrintUsage();
            return false;
        }
    }
    if (options.simPath.isEmpty() || options.exchanges <= 0) {
        PrintUsage();
        return false;
    }
    return true;
}

// A soak run in progress: the random draws, the fault that is on, and what was counted.
struct CRun {
    explicit CRun(unsigned seed) : rng(seed), nextChange(healthyRun(rng)) {}

    std::mt19937 rng;
    std::uniform_int_distribution<int> healthyRun{50, 500};
    std::uniform_int_distribution<std::size_t> pickFault{0, g_faults.size() - 1};
    CCounts counts;
    long done = 0;
    long nextChange;
    const CFault* active = nullptr;
    long healthySince = 0;
    long activeSince = 0;
    // A late reply can outlive its fault: a wrong reading may be the last fault's doing.
    std::string lastEnded = "none";
    int outputState = 0;
};

// At a change: ends the fault that is on, or draws the next one and switches it on.
void ChangeFault(CSim& sim, CRun& run) {
    if (run.active != nullptr) {
        sim.Control("fault off", "fault ");
        run.lastEnded = run.active->control;
        run.active = nullptr;
        run.healthySince = run.done;
        run.nextChange = run.done + run.healthyRun(run.rng);
        return;
    }
    const CFault& fault = g_faults[run.pickFault(run.rng)];
    ++run.counts.faultsDrawn[fault.control];
    if (fault.maxExchanges == 0) {
        // The hang-up runs on by itself; the exchanges meanwhile see it.
        sim.Control(fault.control, "hangup");
        run.lastEnded = fault.control;
        run.healthySince = run.done;
        run.nextChange = run.done + run.healthyRun(run.rng);
    } else {
        sim.Control(fault.control, std::string("fault ") + fault.name + " on");
        run.active = &fault;
        run.activeSince = run.done;
        std::uniform_int_distribution<int> length(fault.minExchanges, fault.maxExchanges);
        run.nextChange = run.done + length(run.rng);
    }
}

// Counts a read that succeeded with a value other than the simulator's temperature.
void CountWrongReading(CRun& run, std::int32_t value) {
    CCounts& counts = run.counts;
    ++counts.wrongReadings;
    const std::string during = run.active != nullptr ? run.active->control : "none";
    // Show the first few outside the counting fault, whose readings are counts.
    if (during != "fault counter" &&
        counts.wrongReadings - counts.wrongByFault["fault counter"] <= 10)
        std::printf("wrong reading %d at exchange %ld (fault: %s, on for %ld exchanges; "
                    "%ld exchanges after %s ended)\n",
                    value, run.done, during.c_str(),
                    run.active != nullptr ? run.done - run.activeSince : 0,
                    run.done - run.healthySince, run.lastEnded.c_str());
    ++counts.wrongByFault[during];
    // The line is back in step within two exchanges of a fault's end.
    if (run.active == nullptr && run.done - run.healthySince >= 2)
        ++counts.wrongWhileHealthy;
}

// One exchange, as a monitor makes them: mostly reads, every tenth an output command.
void ExchangeOnce(CRun& run) {
    ModuleStatus status = MODULE_OK;
    if (run.done % 10 == 9) {
        run.outputState ^= 1;
        status = ModuleSetOutput(0, run.outputState);
    } else {
        std::int32_t value = 0;
        status = ModuleReadValue(0, value);
        if (status == MODULE_OK && value != TEMPERATURE)
            CountWrongReading(run, value);
    }
    ++run.done;
    if (status != MODULE_OK) {
        ++run.counts.failures[status];
        if (status == UART_ERR_NO_DEVICE || status == UART_ERR_IO)
            QThread::msleep(GONE_PAUSE_MS);
    }
}

// Descriptors open at the start, with the port open, and at the end.
struct CFds {
    int start = 0;
    int open = 0;
    int end = 0;
};

void PrintReport(const COptions& options, const CRun& run, double seconds, const CFds& fds) {
    const CCounts& counts = run.counts;
    std::printf("norvak-soak: seed %u, %ld exchanges in %.1f s: %.0f exchanges/s\n", options.seed,
                run.done, seconds, static_cast<double>(run.done) / seconds);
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
    std::printf("open fds: %d at start, %d with the port open, %d at the end\n", fds.start,
                fds.open, fds.end);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    COptions options;
    if (!ParseOptions(app.arguments(), options))
        return 2;

    QTemporaryDir dir;
    CSim sim;
    if (!dir.isValid() || !sim.Start(options.simPath, dir.path())) {
        std::fprintf(stderr, "norvak-soak: cannot start the simulator %s\n",
                     qPrintable(options.simPath));
        return 1;
    }
    qputenv("NORVAK_COM1", QFile::encodeName(sim.Link()));

    CFds fds;
    fds.start = OpenFds();
    const ModuleStatus opened = ModuleOpen(COM_PORT, BAUD, 1);
    if (opened != MODULE_OK) {
        std::fprintf(stderr, "norvak-soak: open failed with code %u\n", opened);
        sim.Stop();
        return 1;
    }
    fds.open = OpenFds();

    CRun run(options.seed);
    QElapsedTimer clock;
    clock.start();
    while (run.done < options.exchanges) {
        if (run.done == run.nextChange)
            ChangeFault(sim, run);
        ExchangeOnce(run);
        // The monitor's event loop runs between exchanges; so does this one.
        QCoreApplication::processEvents();
    }
    const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    if (run.active != nullptr)
        sim.Control("fault off", "fault ");
    ModuleClose();
    fds.end = OpenFds();
    sim.Stop();

    PrintReport(options, run, seconds, fds);
    return run.counts.wrongWhileHealthy == 0 && fds.end == fds.start ? 0 : 1;
}
