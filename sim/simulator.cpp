#include "sim/simulator.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <numbers>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t READ_CHUNK = 4096;
constexpr std::size_t LINE_OUT_MAX =
    std::size_t{64} * 1024; // beyond this a client is not reading: drop
constexpr std::size_t CONTROL_MAX = 4096;
constexpr int FLOOD_TICK_MS = 10;
// Pause before a terminal that failed on read is made again, so a lasting failure cannot turn the
// loop into a spin.
constexpr int EIO_REAPPEAR_MS = 100;
constexpr std::string_view TRICKLE_BYTES = "0123456789";
constexpr std::string_view UNSOLICITED_REPLY = "!7F";

// The handler does no more than set this; Run's loop condition reads it after ppoll returns.
volatile std::sig_atomic_t g_nSignal = 0;

void OnSignal(int signal) {
    g_nSignal = signal;
}

std::chrono::milliseconds Ms(int ms) {
    return std::chrono::milliseconds(ms);
}

// The words of a control line: the first word and the rest after one space.
std::pair<std::string, std::string> SplitWord(const std::string& line) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos)
        return {line, ""};
    return {line.substr(0, space), line.substr(space + 1)};
}

} // namespace

CSimulator::CSimulator(const CSimOptions& options)
    : m_options(options), m_start(Clock::now()),
      m_rng(options.seedGiven ? options.seed
                              : static_cast<unsigned>(Clock::now().time_since_epoch().count())) {
    if (options.lineTiming)
        m_charTime = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(10.0 / options.baud));
    for (int address : options.addresses) {
        CModule module;
        module.address = address;
        module.wave = options.wave;
        module.temperature = options.temperature;
        m_modules.push_back(module);
    }
    // The command line's faults are for every module, or for the line.
    for (const auto& [fault, arg] : options.faults) {
        for (CSimFaults* faults : FaultSets(fault)) {
            faults->on[static_cast<int>(fault)] = true;
            faults->arg[static_cast<int>(fault)] = arg;
        }
    }
}

std::vector<CSimFaults*> CSimulator::FaultSets(SimFault fault) {
    if (SimFaultOfLine(fault))
        return {&m_lineFaults};
    std::vector<CSimFaults*> sets;
    for (CModule& module : m_modules)
        sets.push_back(&module.faults);
    return sets;
}

// Uses write directly, without a stdio buffer, so a reader sees a line at once. A short write is
// continued from where it stopped.
void CSimulator::Log(const std::string& line) {
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // nobody reads the log: keep simulating
        done += static_cast<std::size_t>(n);
    }
}

void CSimulator::Log(const CModule& module, const std::string& line) {
    if (m_modules.size() == 1)
        Log(line);
    else
        Log("@" + std::to_string(module.address) + " " + line);
}

int CSimulator::Run() {
    // Comes before the FIFO and the link are made: from here on a stop signal waits for ppoll
    // instead of ending the process with those files left behind.
    const sigset_t waitMask = TakeSignals();
    const TimePoint now = Clock::now();
    if (!OpenControl())
        return 1;
    if (!Appear())
        return 1;
    StartTimedFaults(now);
    while (!m_quit && g_nSignal == 0) {
        RunDue(Clock::now());
        if (!WaitAndServe(waitMask))
            break;
    }
    // Does nothing if the terminal is already hung up.
    SimPtyClose(m_pty, m_options.link);
    if (m_controlMade)
        unlink(m_options.control.c_str());
    return 0;
}

bool CSimulator::OpenControl() {
    if (m_options.control.empty()) {
        // A job started with & that read its terminal would be stopped by the shell, and the
        // module with it; it is read only while it is this process's foreground terminal.
        std::signal(SIGTTIN, SIG_IGN);
        const bool background = isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) != getpgrp();
        m_controlFd = background ? -1 : STDIN_FILENO;
        return true;
    }
    const char* path = m_options.control.c_str();
    // A FIFO that already exists is used too, but m_controlMade stays false, so Run leaves it in
    // place on exit.
    if (mkfifo(path, 0600) == 0)
        m_controlMade = true;
    else if (errno != EEXIST) {
        Log("error cannot make the control FIFO " + m_options.control + ": " +
            std::strerror(errno));
        return false;
    }
    struct stat info {};
    if (stat(path, &info) != 0 || !S_ISFIFO(info.st_mode)) {
        Log("error --control " + m_options.control + " is not a FIFO");
        return false;
    }
    // Read and write: the FIFO then never reaches its end when a writer closes, and the open
    // does not wait for one.
    m_controlFd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_controlFd < 0) {
        Log("error cannot open the control FIFO " + m_options.control + ": " +
            std::strerror(errno));
        return false;
    }
    return true;
}

// Blocks the three stop signals for normal running and returns the mask for ppoll, which is the
// process's earlier mask with those three let through.
sigset_t CSimulator::TakeSignals() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigset_t blocked;
    sigset_t waitMask;
    sigemptyset(&blocked);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
        sigaddset(&blocked, signal);
    }
    // A write to a log pipe that nobody reads then fails with EPIPE, on which Log gives up,
    // instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    // The signals are only taken inside ppoll, so none is lost between the check and the wait.
    sigprocmask(SIG_BLOCK, &blocked, &waitMask);
    // They may have been blocked already when the process started; without this ppoll would then
    // not let them in.
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigdelset(&waitMask, signal);
    return waitMask;
}

void CSimulator::StartTimedFaults(TimePoint now) {
    if (SimFaultOn(m_lineFaults, SimFault::Flood))
        m_floodAt = now + Ms(FLOOD_TICK_MS);
    if (SimFaultOn(m_lineFaults, SimFault::Unsolicited))
        m_unsolicitedAt = now + Ms(m_lineFaults.arg[static_cast<int>(SimFault::Unsolicited)]);
    for (std::size_t i = 0; i < m_modules.size(); ++i) {
        if (SimFaultOn(m_modules[i].faults, SimFault::Restart))
            Restart(i, now);
    }
}

bool CSimulator::WaitAndServe(const sigset_t& waitMask) {
    // ppoll ignores an entry whose descriptor is -1, so a missing control source or a hung-up
    // terminal needs no special case.
    pollfd fds[2] = {{-1, 0, 0}, {-1, 0, 0}};
    if (m_controlFd >= 0)
        fds[0] = {m_controlFd, POLLIN, 0};
    if (SimPtyIsUp(m_pty)) {
        fds[1].fd = m_pty.master;
        fds[1].events = POLLIN;
        // Asked for only with bytes waiting, as an idle terminal is writable and would wake the
        // loop at once, again and again. With line timing NextDue wakes it for the next byte
        // instead.
        if (!m_lineOut.empty() && m_charTime == Clock::duration::zero())
            fds[1].events |= POLLOUT;
    }
    timespec timeout{};
    timespec* timeoutPtr = nullptr;
    if (const std::optional<TimePoint> due = NextDue()) {
        const auto left = std::max(Clock::duration::zero(), *due - Clock::now());
        // A time already past becomes zero, because ppoll rejects a negative timeout. A wait of
        // 1.5 s is split below into 1 s and 500000000 ns; with nothing due the pointer stays null
        // and the wait has no limit.
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
        timeout.tv_nsec = static_cast<long>(ns % 1000000000);
        timeoutPtr = &timeout;
    }
    if (ppoll(fds, 2, timeoutPtr, &waitMask) < 0) {
        // A signal came in; Run's loop condition decides whether it ends the run.
        if (errno == EINTR)
            return true;
        Log(std::string("error poll failed: ") + std::strerror(errno));
        return false;
    }
    const TimePoint woke = Clock::now();
    if (fds[1].fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
        ReadLine(woke);
    // ReadLine may just have hung the terminal up; FlushLine checks for that itself.
    if (fds[1].fd >= 0 && (fds[1].revents & POLLOUT))
        FlushLine(woke);
    if (fds[0].fd >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
        ReadControl(woke);
    return true;
}

// Opens the terminal, and preloads it if asked, on the first start and on each later return. A
// failure ends Run at the start; later on the module just stays down, since the due time is
// cleared first and nothing retries until a control line asks.
bool CSimulator::Appear() {
    std::string error;
    m_reappearAt.reset();
    if (!SimPtyOpen(m_pty, m_options.link, &error)) {
        Log("error " + error);
        std::fprintf(stderr, "norvak-sim: %s\n", error.c_str());
        return false;
    }
    if (!m_options.preload.empty()) {
        // Left in the terminal's input before anyone can open it.
        const std::string& bytes = m_options.preload;
        if (write(m_pty.master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()))
            Log("tx " + SimEscape(bytes));
        else
            Log("error cannot preload the terminal");
    }
    Log("ready " + m_options.link + " " + m_pty.ptsName);
    return true;
}

void CSimulator::Restart(std::size_t index, TimePoint now) {
    CModule& module = m_modules[index];
    for (int channel = 0; channel < SIM_OUTPUTS; ++channel) {
        if (module.outputs[channel] != 0) {
            module.outputs[channel] = 0;
            Log(module, "out " + std::to_string(channel) + " 0");
        }
    }
    // What was on its way when the power went is gone with it; the other modules keep theirs.
    for (auto it = m_chunks.begin(); it != m_chunks.end();)
        it = it->second.module == index ? m_chunks.erase(it) : std::next(it);
    module.missedCommand = !m_in.text.empty();
    if (m_trickleModule == index)
        m_trickleAt.reset();
    const int silentMs = module.faults.arg[static_cast<int>(SimFault::Restart)];
    module.restartEndAt = now + Ms(silentMs);
    Log(module, "restart: outputs off, silent for " + std::to_string(silentMs) + " ms");
}

// Closes the terminal and forgets everything under way on it. It leaves m_reappearAt alone, so a
// caller that wants the terminal back sets the time after this call. The flood and unsolicited
// timers keep running, and what they produce is dropped while it is down.
void CSimulator::Hangup() {
    if (!SimPtyIsUp(m_pty)) {
        Log("error hangup: already hung up");
        return;
    }
    SimPtyClose(m_pty, m_options.link);
    m_chunks.clear();
    DropLineOut();
    m_in = CSimLineBuffer();
    m_trickleAt.reset();
    Log("hangup");
}

// True while a reply is still to come, input is half collected, output is unwritten or a trickle
// runs. SendUnsolicited holds back then, so that its line does not land in the middle of an
// exchange.
bool CSimulator::CommandPending() const {
    return !m_chunks.empty() || !m_in.text.empty() || !m_lineOut.empty() || m_trickleAt;
}

int CSimulator::Temperature(const CModule& module, TimePoint now) const {
    if (!module.wave)
        return module.temperature;
    const double t = std::chrono::duration<double>(now - m_start).count();
    const double mid = (m_options.waveMin + m_options.waveMax) / 2;
    const double amplitude = (m_options.waveMax - m_options.waveMin) / 2;
    const double phase = 2 * std::numbers::pi * t / m_options.wavePeriodS;
    return static_cast<int>(std::lround(mid - amplitude * std::cos(phase)));
}

std::optional<CSimulator::TimePoint> CSimulator::NextDue() const {
    std::optional<TimePoint> next;
    auto consider = [&next](const std::optional<TimePoint>& due) {
        if (due && (!next || *due < *next))
            next = due;
    };
    if (!m_chunks.empty())
        consider(m_chunks.begin()->first);
    if (!m_lineOut.empty() && m_charTime != Clock::duration::zero())
        consider(m_nextByteAt);
    consider(m_trickleAt);
    consider(m_floodAt);
    consider(m_unsolicitedAt);
    consider(m_reappearAt);
    for (const CModule& module : m_modules)
        consider(module.restartEndAt);
    return next;
}

void CSimulator::RunDue(TimePoint now) {
    if (m_reappearAt && *m_reappearAt <= now)
        Appear();
    EndDueRestarts(now);
    QueueDueChunks(now);
    if (m_trickleAt && *m_trickleAt <= now)
        TrickleOn(now);
    if (m_floodAt && *m_floodAt <= now)
        FloodOn(now);
    if (m_unsolicitedAt && *m_unsolicitedAt <= now)
        SendUnsolicited(now);
    FlushLine(now);
}

void CSimulator::EndDueRestarts(TimePoint now) {
    for (std::size_t i = 0; i < m_modules.size(); ++i) {
        const CModule& module = m_modules[i];
        if (module.restartEndAt && *module.restartEndAt <= now)
            SwitchFault(i, SimFault::Restart, false,
                        module.faults.arg[static_cast<int>(SimFault::Restart)], now);
    }
}

void CSimulator::QueueDueChunks(TimePoint now) {
    while (!m_chunks.empty() && m_chunks.begin()->first <= now) {
        const std::string bytes = m_chunks.begin()->second.bytes;
        m_chunks.erase(m_chunks.begin());
        QueueLine(bytes, true, now);
    }
}

void CSimulator::TrickleOn(TimePoint now) {
    QueueLine(std::string(1, TRICKLE_BYTES[m_trickleIndex++ % TRICKLE_BYTES.size()]), false, now);
    const CSimFaults& faults = m_modules[m_trickleModule].faults;
    const auto every = Ms(faults.arg[static_cast<int>(SimFault::Trickle)]);
    m_trickleAt = std::max(*m_trickleAt + every, now);
}

void CSimulator::FloodOn(TimePoint now) {
    const int bps = m_lineFaults.arg[static_cast<int>(SimFault::Flood)];
    const double seconds =
        std::chrono::duration<double>(now - *m_floodAt).count() + FLOOD_TICK_MS / 1000.0;
    // Rounded at random so that low rates still come out right on average.
    const double exact = bps * std::min(seconds, 1.0);
    auto count = static_cast<std::size_t>(exact);
    if (std::uniform_real_distribution<double>(0, 1)(m_rng) < exact - static_cast<double>(count))
        ++count;
    QueueLine(SimFloodBytes(m_rng, count), false, now);
    m_floodAt = now + Ms(FLOOD_TICK_MS);
}

void CSimulator::SendUnsolicited(TimePoint now) {
    if (SimPtyIsUp(m_pty) && !CommandPending())
        QueueLine(std::string(UNSOLICITED_REPLY) + SIM_CR, true, now);
    m_unsolicitedAt = now + Ms(m_lineFaults.arg[static_cast<int>(SimFault::Unsolicited)]);
}

// Appends bytes to the output, or drops them whole when the terminal is down or the backlog would
// pass its limit; a piece is not cut. Trickle and flood bytes pass false for isReply and leave no
// trace in the log.
void CSimulator::QueueLine(const std::string& bytes, bool isReply, TimePoint now) {
    if (!SimPtyIsUp(m_pty) || bytes.empty())
        return;
    if (m_lineOut.size() + bytes.size() > LINE_OUT_MAX) {
        if (isReply)
            Log("error the client reads nothing: " + std::to_string(bytes.size()) +
                " bytes dropped");
        return;
    }
    // On an idle line the first byte is complete one byte time from now. On a busy line the
    // running schedule goes on, so the new bytes follow without a gap.
    if (m_lineOut.empty())
        m_nextByteAt = now + m_charTime;
    m_lineOut += bytes;
    m_lineOutQueued += bytes.size();
    if (isReply) {
        // Logged once its last byte is written, so a client that sees the log finds the bytes.
        std::string shown = bytes;
        if (shown.back() == SIM_CR)
            shown.pop_back();
        // The mark is a running total, so other bytes in between do no harm: after 3 flood bytes a
        // reply of 5 ends at 8, and is logged once 8 have been written.
        m_txLogs.push_back({m_lineOutQueued, "tx " + SimEscape(shown)});
    }
}

// Counts the lost bytes as written, which keeps the two totals in step; otherwise the log lines of
// later replies would come too late.
void CSimulator::DropLineOut() {
    m_lineOut.clear();
    m_lineOutWritten = m_lineOutQueued;
    m_txLogs.clear(); // never written, so never logged
}

// A single write can finish several replies, or just part of one, whose line then stays queued.
void CSimulator::LogWritten(std::size_t count) {
    m_lineOutWritten += count;
    while (!m_txLogs.empty() && m_txLogs.front().end <= m_lineOutWritten) {
        Log(m_txLogs.front().line);
        m_txLogs.pop_front();
    }
}

// Writes what the line has room for now: the whole backlog without line timing, otherwise the
// bytes whose time has come.
void CSimulator::FlushLine(TimePoint now) {
    if (!SimPtyIsUp(m_pty) || m_lineOut.empty())
        return;
    std::size_t count = m_lineOut.size();
    if (m_charTime != Clock::duration::zero()) {
        count = 0;
        // With 1 ms a byte, the next due at 10 and now at 12.5, three bytes go (10, 11 and 12) and
        // the next is due at 13. Bytes the terminal then refuses stay in m_lineOut for later
        // slots.
        while (count < m_lineOut.size() && m_nextByteAt <= now) {
            ++count;
            m_nextByteAt += m_charTime;
        }
        if (count == 0)
            return;
    }
    const ssize_t n = write(m_pty.master, m_lineOut.data(), count);
    // A short write leaves the rest in place, and EAGAIN leaves everything, to be tried again on a
    // later pass.
    if (n > 0) {
        m_lineOut.erase(0, static_cast<std::size_t>(n));
        LogWritten(static_cast<std::size_t>(n));
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        Log(std::string("error write to the terminal failed: ") + std::strerror(errno));
        DropLineOut();
    }
}

void CSimulator::ReadLine(TimePoint now) {
    char buffer[READ_CHUNK];
    const ssize_t n = read(m_pty.master, buffer, sizeof buffer);
    if (n > 0) {
        TakeBytes(std::string_view(buffer, static_cast<std::size_t>(n)), now);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        // Not expected while we hold the client's side ourselves; start afresh, never spin.
        Log(std::string("error read from the terminal failed: ") + std::strerror(errno));
        Hangup();
        m_reappearAt = now + Ms(EIO_REAPPEAR_MS);
    }
}

void CSimulator::TakeBytes(std::string_view bytes, TimePoint now) {
    if (ReplyOnWire())
        Collide();
    // The client's own bytes come back first, so its reply follows them.
    if (SimFaultOn(m_lineFaults, SimFault::Echo))
        QueueLine(std::string(bytes), false, now);
    for (const std::string& command : SimFeedBytes(m_in, bytes)) {
        HandleCommand(command, now);
        if (!SimPtyIsUp(m_pty))
            break; // a hang-up fault dropped the rest
    }
}

bool CSimulator::ReplyOnWire() const {
    // Without line timing a reply is on the wire no time at all.
    return m_charTime != Clock::duration::zero() && !m_txLogs.empty();
}

void CSimulator::Collide() {
    // Both sides talked at once: what the module had left to send is lost, and no module
    // makes out the command the client is sending.
    Log("collision: " + std::to_string(m_lineOut.size()) + " bytes not sent (" +
        SimEscape(m_lineOut) + "), the command garbled");
    DropLineOut();
    m_garbled = true;
}

void CSimulator::HandleCommand(const std::string& command, TimePoint now) {
    Log("rx " + SimEscape(command));
    if (m_garbled) {
        m_garbled = false;
        return;
    }
    m_trickleAt.reset();
    // Each module hears every command and answers those for its own address.
    for (std::size_t i = 0; i < m_modules.size() && SimPtyIsUp(m_pty); ++i)
        AnswerCommand(i, command, now);
}

void CSimulator::AnswerCommand(std::size_t index, const std::string& command, TimePoint now) {
    CModule& module = m_modules[index];
    if (module.missedCommand) {
        module.missedCommand = false;
        return;
    }
    CSimFaults& faults = module.faults;
    if (SimFaultOn(faults, SimFault::Counter))
        ++faults.counter;
    const CSimCommand parsed = SimParseCommand(command, module.address);
    if (parsed.kind == SimCommandKind::NotForUs)
        return;
    const bool deaf = SimFaultOn(faults, SimFault::Silence) ||
                      SimFaultOn(faults, SimFault::Error) || SimFaultOn(faults, SimFault::Hangup) ||
                      SimFaultOn(faults, SimFault::Restart);
    if (!deaf) {
        for (const CSimOutputChange& change : SimApplyCommand(module.outputs, parsed))
            Log(module,
                "out " + std::to_string(change.channel) + " " + std::to_string(change.state));
    }
    const std::optional<std::string> reply =
        SimFaultyAnswer(faults, parsed, module.address, Temperature(module, now));
    if (!reply)
        return;
    const CSimReplyPlan plan = SimPlanReply(faults, *reply, m_rng);
    if (plan.hangup) {
        Hangup();
        const int downMs = faults.arg[static_cast<int>(SimFault::Hangup)];
        if (downMs > 0)
            m_reappearAt = now + Ms(downMs);
        return;
    }
    if (plan.trickle) {
        m_trickleAt = now + Ms(faults.arg[static_cast<int>(SimFault::Trickle)]);
        m_trickleModule = index;
    }
    for (const CSimChunk& chunk : plan.chunks)
        m_chunks.emplace(now + Ms(chunk.delayMs), CChunk{index, chunk.bytes});
}

// Reads once per wake-up, because standard input keeps the mode it came with and a second read
// could block the whole loop. A line may arrive in pieces; m_control holds it until its newline.
void CSimulator::ReadControl(TimePoint now) {
    char buffer[READ_CHUNK];
    const ssize_t n = read(m_controlFd, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        // The end of the control lines is not the end of the module (EIO: a terminal that
        // went to the background).
        m_controlFd = -1;
        return;
    }
    // Lines after a quit in the same read are not run.
    for (ssize_t i = 0; i < n && !m_quit; ++i) {
        const char c = buffer[i];
        if (c != '\n') {
            // An overlong line is discarded up to its newline and reported once, rather than run
            // in a shortened form.
            if (m_control.size() < CONTROL_MAX)
                m_control.push_back(c);
            else
                m_controlOverflow = true;
            continue;
        }
        if (m_controlOverflow)
            Log("error control line longer than " + std::to_string(CONTROL_MAX) +
                " characters ignored");
        else
            HandleControl(m_control, now);
        m_control.clear();
        m_controlOverflow = false;
    }
}

void CSimulator::SwitchFault(std::size_t index, SimFault fault, bool on, int arg, TimePoint now) {
    CModule& module = m_modules[index];
    module.faults.on[static_cast<int>(fault)] = on;
    module.faults.arg[static_cast<int>(fault)] = arg;
    if (fault == SimFault::Counter && on)
        module.faults.counter = 0;
    if (fault == SimFault::Trickle && !on && m_trickleModule == index)
        m_trickleAt.reset();
    if (fault == SimFault::Restart && !on)
        module.restartEndAt.reset();
    Log(module, std::string("fault ") + SimFaultInfo(fault).name + (on ? " on" : " off"));
    if (fault == SimFault::Restart && on)
        Restart(index, now);
}

void CSimulator::SwitchLineFault(SimFault fault, bool on, int arg, TimePoint now) {
    m_lineFaults.on[static_cast<int>(fault)] = on;
    m_lineFaults.arg[static_cast<int>(fault)] = arg;
    if (fault == SimFault::Flood)
        m_floodAt = on ? std::optional<TimePoint>(now + Ms(FLOOD_TICK_MS)) : std::nullopt;
    if (fault == SimFault::Unsolicited)
        m_unsolicitedAt = on ? std::optional<TimePoint>(now + Ms(arg)) : std::nullopt;
    Log(std::string("fault ") + SimFaultInfo(fault).name + (on ? " on" : " off"));
}

void CSimulator::SwitchFaultFor(SimFault fault, bool on, int arg, std::optional<std::size_t> only,
                                TimePoint now) {
    if (SimFaultOfLine(fault)) {
        SwitchLineFault(fault, on, arg, now);
        return;
    }
    for (std::size_t i : Targets(only))
        SwitchFault(i, fault, on, arg, now);
}

std::vector<std::size_t> CSimulator::Targets(std::optional<std::size_t> only) const {
    if (only)
        return {*only};
    std::vector<std::size_t> all;
    for (std::size_t i = 0; i < m_modules.size(); ++i)
        all.push_back(i);
    return all;
}

bool CSimulator::TakeAddressWord(std::string* line, std::optional<std::size_t>* only) {
    if (line->empty() || line->front() != '@')
        return true;
    const auto [word, rest] = SplitWord(*line);
    int address = 0;
    if (SimParseInt(word.substr(1), &address)) {
        for (std::size_t i = 0; i < m_modules.size(); ++i) {
            if (m_modules[i].address == address) {
                *only = i;
                *line = rest;
                return true;
            }
        }
    }
    Log("error no module at " + SimEscape(word) + " (see --address): " + SimEscape(*line));
    return false;
}

void CSimulator::HandleControl(const std::string& rawLine, TimePoint now) {
    std::string line = rawLine;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    std::optional<std::size_t> only;
    if (!TakeAddressWord(&line, &only))
        return;
    const auto [word, rest] = SplitWord(line);
    if (only && word != "temp" && word != "fault") {
        Log("error only temp and fault lines name a module: " + SimEscape(rawLine));
    } else if (line.empty()) {
        return;
    } else if (word == "quit" && rest.empty()) {
        m_quit = true;
    } else if (word == "temp") {
        ControlTemp(line, rest, only);
    } else if (word == "fault" && rest == "off") {
        ControlAllFaultsOff(only, now);
    } else if (word == "fault") {
        ControlFault(rest, only, now);
    } else if (word == "hangup" && rest.empty()) {
        m_reappearAt.reset();
        Hangup();
    } else if (word == "reappear" && rest.empty()) {
        ControlReappear();
    } else if (word == "hangup-reappear") {
        ControlHangupReappear(line, rest, now);
    } else if (word == "send") {
        ControlSend(line, rest, now);
    } else {
        Log("error unknown control line: " + SimEscape(line));
    }
}

void CSimulator::ControlTemp(const std::string& line, const std::string& value,
                             std::optional<std::size_t> only) {
    int temperature = 0;
    if (!SimParseInt(value, &temperature)) {
        Log("error temp needs a whole number: " + SimEscape(line));
        return;
    }
    for (std::size_t i : Targets(only)) {
        m_modules[i].wave = false;
        m_modules[i].temperature = temperature;
        Log(m_modules[i], "temp " + std::to_string(temperature));
    }
}

void CSimulator::ControlAllFaultsOff(std::optional<std::size_t> only, TimePoint now) {
    for (std::size_t index : Targets(only)) {
        const CSimFaults& faults = m_modules[index].faults;
        for (int i = 0; i < SIM_FAULT_COUNT; ++i) {
            if (faults.on[i])
                SwitchFault(index, static_cast<SimFault>(i), false, faults.arg[i], now);
        }
    }
    if (only) {
        Log(m_modules[*only], "fault all off");
        return;
    }
    for (int i = 0; i < SIM_FAULT_COUNT; ++i) {
        if (m_lineFaults.on[i])
            SwitchLineFault(static_cast<SimFault>(i), false, m_lineFaults.arg[i], now);
    }
    Log("fault all off");
}

void CSimulator::ControlFault(const std::string& text, std::optional<std::size_t> only,
                              TimePoint now) {
    if (text.size() > 4 && text.compare(text.size() - 4, 4, " off") == 0) {
        ControlFaultOff(text.substr(0, text.size() - 4), only, now);
        return;
    }
    SimFault fault{};
    int arg = 0;
    std::string error;
    if (!SimParseFault(text, &fault, &arg, &error)) {
        Log("error " + error + " (see norvak-sim --help)");
        return;
    }
    if (only && SimFaultOfLine(fault)) {
        Log(std::string("error ") + SimFaultInfo(fault).name +
            " is a fault of the line: name no module");
        return;
    }
    SwitchFaultFor(fault, true, arg, only, now);
}

void CSimulator::ControlFaultOff(const std::string& name, std::optional<std::size_t> only,
                                 TimePoint now) {
    // "fault late off" needs no argument.
    const std::optional<SimFault> fault = SimFaultByName(name);
    if (!fault) {
        Log("error unknown fault '" + SimEscape(name) + "' (see norvak-sim --help)");
        return;
    }
    if (only && SimFaultOfLine(*fault)) {
        Log("error " + name + " is a fault of the line: name no module");
        return;
    }
    const int index = static_cast<int>(*fault);
    if (SimFaultOfLine(*fault)) {
        SwitchLineFault(*fault, false, m_lineFaults.arg[index], now);
        return;
    }
    for (std::size_t i : Targets(only))
        SwitchFault(i, *fault, false, m_modules[i].faults.arg[index], now);
}

// Refused while the terminal is up, since opening another over it would lose the open descriptors.
// Appear also cancels a return that was already scheduled.
void CSimulator::ControlReappear() {
    if (SimPtyIsUp(m_pty)) {
        Log("error reappear: the terminal is up (hangup first)");
        return;
    }
    Appear();
}

// On a terminal that is already down this just sets a new time for its return. With 0 it is back
// on the next pass of the loop.
void CSimulator::ControlHangupReappear(const std::string& line, const std::string& value,
                                       TimePoint now) {
    int ms = 0;
    if (!SimParseInt(value, &ms) || ms < 0) {
        Log("error hangup-reappear needs milliseconds: " + SimEscape(line));
        return;
    }
    if (SimPtyIsUp(m_pty))
        Hangup();
    m_reappearAt = now + Ms(ms);
}

// Puts a line on the terminal as the module's own, without the fault plan or its delays. The
// closing SIM_CR is added here, and the flush sends the bytes at once, or as line timing allows.
void CSimulator::ControlSend(const std::string& line, const std::string& text, TimePoint now) {
    const std::optional<std::string> bytes = SimUnescape(text);
    if (!bytes) {
        Log("error send: malformed escape (use \\xHH or \\\\): " + SimEscape(line));
        return;
    }
    if (!SimPtyIsUp(m_pty)) {
        Log("error send: the terminal is hung up");
        return;
    }
    QueueLine(*bytes + SIM_CR, true, now);
    FlushLine(now);
}
