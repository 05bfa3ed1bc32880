// The service's reports to systemd, received on a notify socket of the test's own, as systemd
// receives them: ready only once the run has started, the reading as the status, a watchdog
// ping after each tick only when systemd asked for them, the stop once, and nothing at all
// without NOTIFY_SOCKET; a socket nobody reads never holds up the caller, and what must get
// through (READY, STOPPING) goes with the next message that fits.
#include "notifyreceiver.h"
#include "service/logwriter.h"
#include "service/notify.h"

#include "module/module.h"
#include "uart/uart.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

// Fills in COM 1 for every record, which the run start test expects back as "COM 1 (". `out0`
// lands in the temperature alarm and `out1` in the disk alarm, the order in which the status text
// prints them: Record(45, 28, 1, 0) reads "outputs 1 0".
CMonitorRecord Record(std::int32_t temp, std::uint32_t freePct, std::uint32_t out0,
                      std::uint32_t out1) {
    CMonitorRecord rec;
    rec.m_nComPort = 1;
    rec.m_nTemperature = temp;
    rec.m_dwFreeDiskPct = freePct;
    rec.m_nTempAlarm = out0;
    rec.m_nDiskAlarm = out1;
    return rec;
}

// A tick that did read the module; it counts as complete only with MODULE_OK, so UART_ERR_TIMEOUT
// gives read = true with complete = false.
MonitorTickReport Read(ModuleStatus status) {
    MonitorTickReport report;
    report.read = true;
    report.readStatus = status;
    report.complete = status == MODULE_OK;
    return report;
}

struct StatusCase {
    const char* name;
    CMonitorRecord rec;
    ModuleStatus status;
    const char* text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StatusCase; failures then print the case's name instead of its bytes.
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.name;
}

// The failed reads carry 9999 as temperature and expect it nowhere in the text: the fault code
// takes its place, while the free disk share and the outputs are still reported.
const StatusCase STATUS_CASES[] = {
    {"Reading", Record(45, 28, 1, 0), MODULE_OK, "45 C, 28 % free, outputs 1 0"},
    {"BelowZero", Record(-5, 90, 0, 0), MODULE_OK, "-5 C, 90 % free, outputs 0 0"},
    {"Timeout", Record(9999, 28, 1, 0), UART_ERR_TIMEOUT,
     "read failed (code 6), 28 % free, outputs 1 0"},
    {"RefusedAnswer", Record(9999, 10, 1, 1), MODULE_ERR_REPLY,
     "read failed (code 106), 10 % free, outputs 1 1"},
};

class NotifyStatus : public testing::TestWithParam<StatusCase> {};

TEST_P(NotifyStatus, SaysTheReadingOrTheFault) {
    const StatusCase& c = GetParam();
    EXPECT_EQ(NotifyReadingStatus(c.rec, Read(c.status)), c.text);
}

INSTANTIATE_TEST_SUITE_P(Ticks, NotifyStatus, testing::ValuesIn(STATUS_CASES),
                         [](const testing::TestParamInfo<StatusCase>& param) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // each name must be unique in the table.
                             return std::string(param.param.name);
                         });

// A notify socket as systemd makes one, named by NOTIFY_SOCKET for as long as it lives.
class NotifySocket : public CNotifyReceiver {
public:
    explicit NotifySocket(bool watchdog, NotifyAddressKind kind = NotifyAddressKind::Path)
        : CNotifyReceiver(kind) {
        ::setenv("NOTIFY_SOCKET", Address().c_str(), 1);
        ::unsetenv("WATCHDOG_PID");
        if (watchdog)
            ::setenv("WATCHDOG_USEC", "10000000", 1);
        else
            ::unsetenv("WATCHDOG_USEC");
    }
    ~NotifySocket() {
        ::unsetenv("NOTIFY_SOCKET");
        ::unsetenv("WATCHDOG_USEC");
    }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;
};

// The lines the notify object logs, each as "level: text".
struct LogLines {
    std::vector<std::string> lines;
    CServiceNotify::Log Sink() {
        return [this](LogPriority priority, const std::string& text) {
            lines.push_back(std::string(LogLevelWord(priority)) + ": " + text);
        };
    }
};

// Long beyond any send that does not wait for its reader, even under a sanitizer.
constexpr auto RETURN_WAIT = std::chrono::seconds(10);

// Runs `calls` on a thread of their own; true when they returned within RETURN_WAIT. If not,
// the receiver is closed, which ends a send blocked on it.
bool ReturnsWithoutWaitingForTheReader(CNotifyReceiver& receiver,
                                       const std::function<void()>& calls) {
    std::promise<void> done;
    std::future<void> returned = done.get_future();
    std::thread caller([&] {
        calls();
        done.set_value();
    });
    const bool inTime = returned.wait_for(RETURN_WAIT) == std::future_status::ready;
    if (!inTime)
        receiver.Close();
    caller.join();
    return inTime;
}

TEST(Notify, ReadyAtTheRunStartThenReadingsWithPingsThenTheStopOnce) {
    NotifySocket socket(true);
    ASSERT_TRUE(socket.Bound());
    CServiceNotify notify;
    EXPECT_TRUE(socket.Received().empty()) << "nothing before the run starts";

    const CMonitorRecord rec = Record(45, 28, 1, 0);
    notify.OnRunStarted(rec);
    std::vector<std::string> got = socket.Received();
    ASSERT_EQ(got.size(), 1u);
    // rfind with position 0 tests the beginning only; what follows the bracket is left open.
    EXPECT_EQ(got[0].rfind("READY=1\nSTATUS=run started on COM 1 (", 0), 0u) << got[0];

    notify.OnTick(rec, Read(MODULE_OK));
    // A failed read must still ping: the watchdog follows the ticks, not the module's health.
    notify.OnTick(Record(9999, 28, 1, 0), Read(UART_ERR_TIMEOUT));
    EXPECT_EQ(socket.Received(),
              (std::vector<std::string>{
                  "STATUS=45 C, 28 % free, outputs 1 0\nWATCHDOG=1",
                  "STATUS=read failed (code 6), 28 % free, outputs 1 0\nWATCHDOG=1"}));

    notify.Stopping("SIGTERM");
    // The second signal must send nothing, so SIGTERM stays the reported reason, and OnRunStopped
    // then adds its status without another STOPPING=1.
    notify.Stopping("SIGINT");
    notify.OnRunStopped(rec);
    EXPECT_EQ(socket.Received(),
              (std::vector<std::string>{
                  "STOPPING=1\nSTATUS=stopping on SIGTERM: the teardown closes the port",
                  "STATUS=run stopped, the port closed"}));
}

TEST(Notify, NoPingsUnlessSystemdAsksAndTheStopSaidEvenWithoutASignal) {
    NotifySocket socket(false);
    ASSERT_TRUE(socket.Bound());
    CServiceNotify notify;
    const CMonitorRecord rec = Record(30, 50, 0, 0);
    notify.OnRunStarted(rec);
    notify.OnTick(rec, Read(MODULE_OK));
    notify.OnRunStopped(rec);
    const std::vector<std::string> got = socket.Received();
    // Ready, reading, stop and final status: with no Stopping() call before it, OnRunStopped sends
    // the bare STOPPING=1 itself, ahead of its status.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[1], "STATUS=30 C, 50 % free, outputs 0 0");
    EXPECT_EQ(got[2], "STOPPING=1");
}

TEST(Notify, AStartThatFailedSaysWhyOnOneLine) {
    NotifySocket socket(false);
    ASSERT_TRUE(socket.Bound());
    CServiceNotify notify;
    // A newline separates assignments in a notify message, so the one inside the error text must
    // arrive as a space or the rest would be cut off from STATUS.
    notify.OnStartFailed(UART_ERR_PERMISSION, "Norvak Initialize Error! Error Code=2\nadd the "
                                              "user to dialout");
    EXPECT_EQ(socket.Received(),
              (std::vector<std::string>{
                  "STATUS=start failed: Norvak Initialize Error! Error Code=2 add the user to "
                  "dialout"}));
}

TEST(Notify, SendsNothingWithoutNotifySocket) {
    // The socket stays bound and the watchdog variable set while only NOTIFY_SOCKET is removed,
    // before CServiceNotify exists; anything sent to the old path would still show up here.
    NotifySocket socket(true);
    ASSERT_TRUE(socket.Bound());
    ::unsetenv("NOTIFY_SOCKET");
    CServiceNotify notify;
    const CMonitorRecord rec = Record(45, 28, 1, 0);
    notify.OnRunStarted(rec);
    notify.OnTick(rec, Read(MODULE_OK));
    notify.Stopping("SIGTERM");
    notify.OnRunStopped(rec);
    EXPECT_TRUE(socket.Received().empty());
}

// NOTIFY_SOCKET's value: a path or an abstract name that fits a socket address is used; any
// other is refused with one line that says why, where sd_notify said nothing.
struct AddressCase {
    const char* name;
    std::string value;
    bool used;
    std::string why; // what the warning says after the value, if any
};

void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string TOO_LONG = "longer than the 107 characters a socket address holds";
const std::string NOT_ABSOLUTE = "not an absolute path nor an abstract name (@name)";
const AddressCase ADDRESS_CASES[] = {
    {"Path", "/run/systemd/notify", true, ""},
    {"Abstract", "@norvak/notify", true, ""},
    {"LongestPath", "/" + std::string(106, 'p'), true, ""},
    {"PathTooLong", "/" + std::string(107, 'p'), false, TOO_LONG},
    {"LongestAbstract", "@" + std::string(107, 'a'), true, ""},
    {"AbstractTooLong", "@" + std::string(108, 'a'), false, TOO_LONG},
    {"Relative", "run/notify", false, NOT_ABSOLUTE},
    {"AtAlone", "@", false, "an abstract name with nothing after its @"},
};

class NotifyAddress : public testing::TestWithParam<AddressCase> {};

TEST_P(NotifyAddress, IsUsedOrRefusedWithTheReason) {
    const AddressCase& c = GetParam();
    EXPECT_EQ(CNotifySocket(c.value.c_str()).Enabled(), c.used);
    ::setenv("NOTIFY_SOCKET", c.value.c_str(), 1);
    LogLines log;
    CServiceNotify notify(log.Sink());
    ::unsetenv("NOTIFY_SOCKET");
    if (c.used)
        EXPECT_TRUE(log.lines.empty());
    else
        EXPECT_EQ(log.lines, (std::vector<std::string>{"warning: NOTIFY_SOCKET=" + c.value + ": " +
                                                       c.why + "; systemd is told nothing"}));
}

INSTANTIATE_TEST_SUITE_P(Values, NotifyAddress, testing::ValuesIn(ADDRESS_CASES),
                         [](const testing::TestParamInfo<AddressCase>& param) {
                             return std::string(param.param.name);
                         });

// A systemd that stopped reading: its queue full, the ticks' messages are dropped at once and
// counted, one warning when the drops begin and one line when the socket takes them again;
// the stop finds no room either and ends all the same.
class NotifyFull : public testing::TestWithParam<NotifyAddressKind> {};

TEST_P(NotifyFull, DropsAndCountsWithoutWaitingThenSaysWhenTheSocketTakesThemAgain) {
    NotifySocket socket(true, GetParam());
    ASSERT_TRUE(socket.Bound());
    LogLines log;
    CServiceNotify notify(log.Sink());
    const CMonitorRecord rec = Record(45, 28, 1, 0);
    notify.OnRunStarted(rec);
    ASSERT_GT(socket.Fill(), 0);
    ASSERT_TRUE(ReturnsWithoutWaitingForTheReader(socket, [&] {
        for (int i = 0; i < 3; ++i)
            notify.OnTick(rec, Read(MODULE_OK));
    }));
    EXPECT_EQ(notify.Dropped(), 3u);
    const std::string full = "warning: notify socket " + socket.Address() +
                             ": full, systemd is not reading it; its messages are dropped until "
                             "it takes them again (";
    EXPECT_EQ(log.lines, (std::vector<std::string>{full + "1 dropped so far)"}));
    std::vector<std::string> got = socket.Received();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front().rfind("READY=1\n", 0), 0u) << got.front();
    EXPECT_EQ(got.back(), "X=1") << "the ticks' messages were dropped, not queued";

    notify.OnTick(rec, Read(MODULE_OK));
    EXPECT_EQ(socket.Received(),
              (std::vector<std::string>{"STATUS=45 C, 28 % free, outputs 1 0\nWATCHDOG=1"}));
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[1], "notice: notify socket " + socket.Address() +
                                " takes messages again: 3 dropped "
                                "meanwhile");

    ASSERT_GT(socket.Fill(), 0);
    ASSERT_TRUE(ReturnsWithoutWaitingForTheReader(socket, [&] {
        notify.Stopping("SIGTERM");
        notify.OnRunStopped(rec);
    }));
    EXPECT_EQ(notify.Dropped(), 5u);
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[2], full + "4 dropped so far)");
}

INSTANTIATE_TEST_SUITE_P(Sockets, NotifyFull,
                         testing::Values(NotifyAddressKind::Path, NotifyAddressKind::Abstract),
                         [](const testing::TestParamInfo<NotifyAddressKind>& param) {
                             return param.param == NotifyAddressKind::Path ? "Path" : "Abstract";
                         });

// READY=1 and STOPPING=1 dropped on a full socket go with the next message that fits: systemd
// must still learn the run started, and that the stop is its own.
TEST(Notify, ReadyAndStoppingDroppedGoWithTheNextMessageThatFits) {
    NotifySocket socket(true);
    ASSERT_TRUE(socket.Bound());
    CServiceNotify notify;
    const CMonitorRecord rec = Record(45, 28, 1, 0);
    ASSERT_GT(socket.Fill(), 0);
    notify.OnRunStarted(rec);
    notify.OnTick(rec, Read(MODULE_OK));
    EXPECT_EQ(socket.Received().back(), "X=1");
    notify.OnTick(rec, Read(MODULE_OK));
    EXPECT_EQ(socket.Received(), (std::vector<std::string>{
                                     "READY=1\nSTATUS=45 C, 28 % free, outputs 1 0\nWATCHDOG=1"}));
    notify.OnTick(rec, Read(MODULE_OK));
    EXPECT_EQ(socket.Received(),
              (std::vector<std::string>{"STATUS=45 C, 28 % free, outputs 1 0\nWATCHDOG=1"}))
        << "READY=1 once";

    ASSERT_GT(socket.Fill(), 0);
    notify.Stopping("SIGTERM");
    EXPECT_EQ(socket.Received().back(), "X=1");
    notify.OnRunStopped(rec);
    EXPECT_EQ(socket.Received(),
              (std::vector<std::string>{"STOPPING=1\nSTATUS=run stopped, the port closed"}));
}

} // namespace

TEST(NotifyLineStatus, SaysHowManyAnswerAndHowManyAlarmsAreOn) {
    struct Case {
        std::vector<NotifyModuleState> modules;
        std::string status;
    };
    const Case cases[] = {
        {{{1, true, 0, 0}, {2, true, 0, 0}}, "2 modules: 2 answering, 0 not; 0 alarms on"},
        {{{1, true, 0, 1}, {2, true, 0, 0}}, "2 modules: 2 answering, 0 not; 1 alarm on"},
        {{{5, true, 1, 0}, {7, false, 1, 1}, {9, true, 0, 0}},
         "3 modules: 2 answering, 1 not; 3 alarms on"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NotifyLineStatus(c.modules), c.status);
}

TEST(NotifyWatchdogWanted, ReadsTheTwoVariablesAsSystemdSetsThem) {
    struct Case {
        const char* usec;
        const char* pid;
        bool wanted;
    };
    const Case cases[] = {
        {"10000000", nullptr, true}, {"10000000", "42", true},
        {"10000000", "43", false},   {nullptr, nullptr, false},
        {"0", nullptr, false},       {"", nullptr, false},
        {"-5", nullptr, false},      {"10s", nullptr, false},
        {"10000000", "x", false},    {"99999999999999999999999", nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NotifyWatchdogWanted(c.usec, c.pid, 42), c.wanted)
            << (c.usec ? c.usec : "unset") << " " << (c.pid ? c.pid : "unset");
}
