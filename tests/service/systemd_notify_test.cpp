// The service's reports to systemd, received on a notify socket of the test's own, as systemd
// receives them: ready only once the run has started, the reading as the status, a watchdog
// ping after each tick only when systemd asked for them, the stop once, and nothing at all
// without NOTIFY_SOCKET.
#include "service/notify.h"

#include "module/module.h"
#include "uart/uart.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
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
class NotifySocket {
public:
    // Sets the environment of the whole test process, so each test builds this before its
    // CServiceNotify.
    explicit NotifySocket(bool watchdog) {
        // Datagrams keep message borders: one send is one entry in Received().
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = m_dir.filePath(QStringLiteral("notify")).toStdString();
        // string::copy writes no terminator; the zeroed `addr` and the byte held back supply it.
        path.copy(addr.sun_path, sizeof addr.sun_path - 1);
        // A constructor cannot use ASSERT_TRUE, so the result is kept for the test to check
        // through Bound().
        m_bound = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::setenv("NOTIFY_SOCKET", path.c_str(), 1);
        ::unsetenv("WATCHDOG_PID");
        // The value is in microseconds, so 10000000 is 10 s. Without a watchdog the variable is
        // removed, as the test run itself may have inherited one.
        if (watchdog)
            ::setenv("WATCHDOG_USEC", "10000000", 1);
        else
            ::unsetenv("WATCHDOG_USEC");
    }
    // Clears the variables so that later tests in this process do not inherit them. The folder
    // with the socket file goes after this body, when `m_dir` is destroyed.
    ~NotifySocket() {
        ::unsetenv("NOTIFY_SOCKET");
        ::unsetenv("WATCHDOG_USEC");
        if (m_fd >= 0)
            ::close(m_fd);
    }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    bool Bound() const { return m_bound; }
    // The messages sent so far, oldest first.
    std::vector<std::string> Received() {
        std::vector<std::string> messages;
        char buf[4096];
        for (;;) {
            // Takes one message off the queue, so a second call to Received() returns only what
            // came after the first. With MSG_DONTWAIT an empty queue gives -1 at once, which ends
            // the loop instead of blocking the test.
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n < 0)
                return messages;
            messages.emplace_back(buf, static_cast<std::size_t>(n));
        }
    }

private:
    QTemporaryDir m_dir;
    int m_fd = -1;
    bool m_bound = false;
};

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

} // namespace
