// The serial library against a scripted device on a real pseudo-terminal.
#include "common/bounds.h"
#include "common/guardedreply.h"
#include "pty_peer.h"
#include "uart/device.h"
#include "uart/uart.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr std::int32_t TIMEOUT_MS = 300;
constexpr int PORT = 41;
constexpr int OTHER_PORT = 42;
// A device's pause between two writes of one reply, inside one exchange's timeout.
constexpr auto PAUSE_IN_REPLY = std::chrono::milliseconds(UART_QUIET_MS / 6);
// How far into the next exchange the rest of a faulted reply comes: past its first steps (a
// purge of the input takes microseconds), with nine tenths of the quiet window left for a
// loaded machine's late wake-up.
constexpr auto REST_INTO_NEXT = std::chrono::milliseconds(UART_QUIET_MS / 10);

void PointPort(int port, const std::string& path) {
    const std::string name = "NORVAK_COM" + std::to_string(port);
    ::setenv(name.c_str(), path.c_str(), 1);
}

// One exchange's outcome, with guard bytes around the 20-byte area.
struct Outcome {
    std::uint16_t code = 0xFFFF;
    std::string reply;
    bool guardsIntact = false;
    qint64 elapsedMs = 0;
    std::uint16_t linkWord = 0;
};

Outcome Exchange(std::uint8_t port, const char* command, std::int32_t timeoutMs = TIMEOUT_MS) {
    CGuardedReply buffer;
    // No NUL to start with: the library must terminate what it writes, even on a failure.
    std::memset(buffer.area, CGuardedReply::GUARD, sizeof buffer.area);
    Outcome outcome;
    outcome.linkWord = 0xBEEF;
    QElapsedTimer clock;
    clock.start();
    outcome.code = UartExchange(port, command, buffer.area, timeoutMs, 0, &outcome.linkWord);
    outcome.elapsedMs = clock.elapsed();
    outcome.reply = buffer.Text();
    // The area itself must be NUL-terminated within its 20 bytes.
    outcome.guardsIntact = buffer.Intact();
    return outcome;
}

// Answers "~N" with "!N" so every reply says which command it belongs to.
void EchoNumber(const std::string& command, CPtyPeer& peer) {
    if (!command.empty() && command[0] == '~')
        peer.Write("!" + command.substr(1) + "\r");
}

// The rest of a faulted reply, written REST_INTO_NEXT after Start from a thread of its own while
// the caller runs the next exchange. The device answers that exchange's command only once the
// rest is out (Answer), so a library that sent it before the rest had ended reads the rest.
class CLateRest {
public:
    CLateRest() = default;
    ~CLateRest() {
        if (m_thread.joinable())
            m_thread.join();
    }
    CLateRest(const CLateRest&) = delete;
    CLateRest& operator=(const CLateRest&) = delete;

    // Writes `rest` on `peer` REST_INTO_NEXT from now.
    void Start(CPtyPeer& peer, std::string rest) {
        {
            const std::lock_guard lock(m_mutex);
            m_bStarted = true;
        }
        m_thread = std::thread([this, &peer, rest = std::move(rest)] {
            std::this_thread::sleep_for(REST_INTO_NEXT);
            peer.Write(rest);
            const std::lock_guard lock(m_mutex);
            m_bWritten = true;
            m_written.notify_all();
        });
    }
    // Answers `command` as EchoNumber does, once the rest is out (or Start was never called).
    void Answer(const std::string& command, CPtyPeer& peer) {
        {
            std::unique_lock lock(m_mutex);
            m_written.wait_for(lock, std::chrono::seconds(2),
                               [this] { return m_bWritten || !m_bStarted; });
        }
        EchoNumber(command, peer);
    }

private:
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_written;
    bool m_bStarted = false; // guarded by m_mutex
    bool m_bWritten = false; // guarded by m_mutex
};

class UartExchangeTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_strLink = m_dir.filePath("com");
        m_peer = std::make_unique<CPtyPeer>(m_strLink);
        ASSERT_TRUE(m_peer->IsUp());
        PointPort(PORT, m_strLink.toStdString());
    }
    void TearDown() override {
        UartClose(PORT);
        UartClose(OTHER_PORT);
    }
    void OpenPort() { ASSERT_EQ(UartOpen(PORT, 9600, 8, 0, 0), UART_OK); }

    QTemporaryDir m_dir;
    QString m_strLink;
    std::unique_ptr<CPtyPeer> m_peer;
};

TEST_F(UartExchangeTest, HealthyReplySendsCommandWithCarriageReturn) {
    m_peer->SetResponder([](const std::string&, CPtyPeer& peer) { peer.Write("!19\r"); });
    OpenPort();
    const Outcome outcome = Exchange(PORT, "~0175");
    EXPECT_EQ(outcome.code, UART_OK);
    EXPECT_EQ(outcome.reply, "!19");
    EXPECT_TRUE(outcome.guardsIntact);
    EXPECT_LT(outcome.linkWord, EXCHANGE_BOUND_MS); // round trip in ms, not left at its old value
    ASSERT_TRUE(m_peer->WaitAnswered(1));
    EXPECT_EQ(m_peer->Commands(), std::vector<std::string>{"~0175"});
}

struct LengthCase {
    const char* name;
    std::size_t length;
    std::uint16_t code;
};

class UartReplyLengthTest : public UartExchangeTest,
                            public testing::WithParamInterface<LengthCase> {};

// Replies of every length around the area's size; the next exchange is always in step.
TEST_P(UartReplyLengthTest, NeverWritesPastTwentyBytes) {
    const LengthCase& c = GetParam();
    m_peer->SetResponder([&c](const std::string& command, CPtyPeer& peer) {
        if (command == "~long")
            peer.Write(std::string(c.length, 'L') + "\r");
        else
            EchoNumber(command, peer);
    });
    OpenPort();
    const Outcome first = Exchange(PORT, "~long");
    EXPECT_EQ(first.code, c.code);
    EXPECT_TRUE(first.guardsIntact);
    if (c.code == UART_OK)
        EXPECT_EQ(first.reply, std::string(c.length, 'L'));
    else
        EXPECT_EQ(first.reply, "");
    const Outcome next = Exchange(PORT, "~2");
    EXPECT_EQ(next.code, UART_OK);
    EXPECT_EQ(next.reply, "!2");
}

INSTANTIATE_TEST_SUITE_P(Lengths, UartReplyLengthTest,
                         testing::Values(LengthCase{"Empty", 0, UART_OK},
                                         LengthCase{"Nineteen", 19, UART_OK},
                                         LengthCase{"Twenty", 20, UART_ERR_REPLY_TOO_LONG},
                                         LengthCase{"Forty", 40, UART_ERR_REPLY_TOO_LONG},
                                         LengthCase{"Kilobyte", 1000, UART_ERR_REPLY_TOO_LONG}),
                         [](const testing::TestParamInfo<LengthCase>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(UartExchangeTest, OverlongReplyWhoseRestArrivesLaterIsDiscarded) {
    CLateRest late;
    m_peer->SetResponder([&late](const std::string& command, CPtyPeer& peer) {
        if (command == "~long")
            peer.Write(std::string(25, 'L'));
        else
            late.Answer(command, peer);
    });
    OpenPort();
    EXPECT_EQ(Exchange(PORT, "~long").code, UART_ERR_REPLY_TOO_LONG);
    late.Start(*m_peer, "tail\r");
    const Outcome next = Exchange(PORT, "~3");
    EXPECT_EQ(next.code, UART_OK);
    EXPECT_EQ(next.reply, "!3");
}

TEST_F(UartExchangeTest, NoCarriageReturnTimesOutAndNextExchangeIsInStep) {
    m_peer->SetResponder([](const std::string& command, CPtyPeer& peer) {
        if (command == "~nocr")
            peer.Write("!19");
        else
            EchoNumber(command, peer);
    });
    OpenPort();
    const Outcome outcome = Exchange(PORT, "~nocr");
    EXPECT_EQ(outcome.code, UART_ERR_TIMEOUT);
    EXPECT_EQ(outcome.reply, "");
    EXPECT_LT(outcome.elapsedMs, EXCHANGE_BOUND_MS);
    EXPECT_GE(outcome.linkWord, TIMEOUT_MS - 10);
    const Outcome next = Exchange(PORT, "~4");
    EXPECT_EQ(next.code, UART_OK);
    EXPECT_EQ(next.reply, "!4");
}

TEST_F(UartExchangeTest, SilenceTimesOutWithinBound) {
    OpenPort();
    const Outcome outcome = Exchange(PORT, "~0175");
    EXPECT_EQ(outcome.code, UART_ERR_TIMEOUT);
    EXPECT_LT(outcome.elapsedMs, EXCHANGE_BOUND_MS);
    // Silence after silence: the resync must not stretch the exchange past its deadline.
    const Outcome again = Exchange(PORT, "~0175");
    EXPECT_EQ(again.code, UART_ERR_TIMEOUT);
    EXPECT_LT(again.elapsedMs, EXCHANGE_BOUND_MS);
}

TEST_F(UartExchangeTest, SplitReplyIsJoined) {
    m_peer->SetResponder([](const std::string&, CPtyPeer& peer) {
        peer.Write("!1");
        std::this_thread::sleep_for(30ms);
        peer.Write("9\r");
    });
    OpenPort();
    const Outcome outcome = Exchange(PORT, "~0175");
    EXPECT_EQ(outcome.code, UART_OK);
    EXPECT_EQ(outcome.reply, "!19");
}

TEST_F(UartExchangeTest, NulInReplyIsRefusedAndNextExchangeIsInStep) {
    m_peer->SetResponder([](const std::string& command, CPtyPeer& peer) {
        if (command == "~nul")
            peer.Write(std::string("!1\0\xFF"
                                   "9\r",
                                   6));
        else
            EchoNumber(command, peer);
    });
    OpenPort();
    EXPECT_EQ(Exchange(PORT, "~nul").code, UART_ERR_BAD_REPLY);
    const Outcome next = Exchange(PORT, "~5");
    EXPECT_EQ(next.code, UART_OK);
    EXPECT_EQ(next.reply, "!5");
}

struct CutShortCase {
    const char* name;
    const char* cutShort; // the start of this command's reply, never finished, or a burst
    const char* next;     // a whole reply (an earlier command's, late) that follows it, if any
    const char* rest;     // then the rest of the reply it cut into, if any
};

// Names the case in failure messages.
void PrintTo(const CutShortCase& c, std::ostream* os) {
    *os << c.name;
}

class UartCutShortTest : public UartExchangeTest,
                         public testing::WithParamInterface<CutShortCase> {};

// Two replies run together within one exchange are no reply, and nothing of them, nor the rest
// of the one cut into, is taken by the next exchange.
TEST_P(UartCutShortTest, ReplyRunIntoByAnotherIsRefused) {
    const CutShortCase& c = GetParam();
    CLateRest late;
    m_peer->SetResponder([&c, &late](const std::string& command, CPtyPeer& peer) {
        if (command == "~cut") {
            peer.Write(c.cutShort);
            if (*c.next != '\0') {
                std::this_thread::sleep_for(PAUSE_IN_REPLY);
                peer.Write(c.next);
            }
        } else {
            late.Answer(command, peer);
        }
    });
    OpenPort();
    const Outcome outcome = Exchange(PORT, "~cut");
    EXPECT_EQ(outcome.code, UART_ERR_BAD_REPLY) << "took \"" << outcome.reply << "\"";
    EXPECT_EQ(outcome.reply, "");
    if (*c.rest != '\0')
        late.Start(*m_peer, c.rest);
    const Outcome next = Exchange(PORT, "~13");
    EXPECT_EQ(next.code, UART_OK);
    EXPECT_EQ(next.reply, "!13");
}

INSTANTIATE_TEST_SUITE_P(Replies, UartCutShortTest,
                         testing::Values(CutShortCase{"ReadIntoRead", "!1", "!19\r", "9\r"},
                                         CutShortCase{"ReadIntoAck", "!1", ">\r", ""},
                                         CutShortCase{"AckIntoRefusal", ">", "?01\r", "\r"},
                                         // One write with two replies: either may be this
                                         // command's, so neither is.
                                         CutShortCase{"TwoReadingsInOneBurst", "!0\r!2D\r", "", ""},
                                         CutShortCase{"TwoAcksInOneBurst", ">\r>\r", "", ""},
                                         CutShortCase{"ReadingThenStartOfAnother", "!0\r!2", "",
                                                      "D\r"}),
                         [](const testing::TestParamInfo<CutShortCase>& param) {
                             return std::string(param.param.name);
                         });

// An adapter without echo suppression: the command and its CR come back, then the reply.
void EchoAndNumber(const std::string& command, CPtyPeer& peer) {
    peer.Write(command + "\r");
    EchoNumber(command, peer);
}

struct EchoCase {
    const char* name;
    std::vector<std::string> writes; // the answer to "~0175", PAUSE_IN_REPLY between writes
    std::uint16_t code;
    const char* reply;
    bool echoSeen;
};

void PrintTo(const EchoCase& c, std::ostream* os) {
    *os << c.name;
}

class UartEchoTest : public UartExchangeTest, public testing::WithParamInterface<EchoCase> {};

// Only the exact command and its CR at the front are taken off, within the exchange's own
// time; anything else is the reply as it came, and the next exchange is in step either way.
TEST_P(UartEchoTest, OwnEchoIsTakenOffTheReply) {
    const EchoCase& c = GetParam();
    m_peer->SetResponder([&c](const std::string& command, CPtyPeer& peer) {
        if (command != "~0175")
            return EchoAndNumber(command, peer);
        for (std::size_t i = 0; i < c.writes.size(); ++i) {
            if (i > 0)
                std::this_thread::sleep_for(PAUSE_IN_REPLY);
            peer.Write(c.writes[i]);
        }
    });
    OpenPort();
    const Outcome outcome = Exchange(PORT, "~0175");
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.reply, c.reply);
    EXPECT_TRUE(outcome.guardsIntact);
    EXPECT_LT(outcome.elapsedMs, EXCHANGE_BOUND_MS);
    EXPECT_EQ(UartEchoSeen(PORT), c.echoSeen);
    const Outcome next = Exchange(PORT, "~2");
    EXPECT_EQ(next.code, UART_OK);
    EXPECT_EQ(next.reply, "!2");
    EXPECT_TRUE(UartEchoSeen(PORT));
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, UartEchoTest,
    testing::Values(EchoCase{"NoEcho", {"!19\r"}, UART_OK, "!19", false},
                    EchoCase{"EchoThenReply", {"~0175\r", "!19\r"}, UART_OK, "!19", true},
                    EchoCase{"EchoAndReplyInOneWrite", {"~0175\r!19\r"}, UART_OK, "!19", true},
                    EchoCase{
                        "EchoSplitAcrossReads", {"~0", "175", "\r!1", "9\r"}, UART_OK, "!19", true},
                    EchoCase{"EchoThenSilence", {"~0175\r"}, UART_ERR_TIMEOUT, "", true},
                    // Not the bytes sent: no echo of ours, so it fails as any such reply.
                    EchoCase{"PartialEcho", {"~01!19\r"}, UART_OK, "~01!19", false},
                    EchoCase{"WrongEcho", {"~0176\r!19\r"}, UART_ERR_BAD_REPLY, "", false},
                    EchoCase{"EchoWithoutItsCr", {"~0175", "!19\r"}, UART_OK, "~0175!19", false}),
    [](const testing::TestParamInfo<EchoCase>& param) { return std::string(param.param.name); });

TEST_F(UartExchangeTest, StaleBytesBeforeOpenAndBeforeCommandAreDropped) {
    m_peer->SetResponder(EchoNumber);
    m_peer->Write("!AA\r");
    ASSERT_TRUE(m_peer->WaitQueued(4));
    OpenPort();
    Outcome outcome = Exchange(PORT, "~6");
    EXPECT_EQ(outcome.code, UART_OK);
    EXPECT_EQ(outcome.reply, "!6");

    m_peer->Write("!BB\r");
    ASSERT_TRUE(m_peer->WaitQueued(4));
    outcome = Exchange(PORT, "~7");
    EXPECT_EQ(outcome.code, UART_OK);
    EXPECT_EQ(outcome.reply, "!7");
}

TEST_F(UartExchangeTest, LateReplyIsNotTakenByTheNextCommand) {
    m_peer->SetResponder([](const std::string& command, CPtyPeer& peer) {
        if (command == "~late")
            std::this_thread::sleep_for(std::chrono::milliseconds(TIMEOUT_MS + 100));
        EchoNumber(command, peer);
    });
    OpenPort();
    EXPECT_EQ(Exchange(PORT, "~late").code, UART_ERR_TIMEOUT);
    ASSERT_TRUE(m_peer->WaitAnswered(1)); // the late "!late" is on the line now
    const Outcome next = Exchange(PORT, "~8");
    EXPECT_EQ(next.code, UART_OK);
    EXPECT_EQ(next.reply, "!8");
    EXPECT_EQ(UartLateBytes(PORT), std::string("!late\r").size());
}

TEST_F(UartExchangeTest, ReplyInTheGuardTimeIsDroppedAndCounted) {
    m_peer->SetResponder([](const std::string& command, CPtyPeer& peer) {
        if (command == "~late")
            std::this_thread::sleep_for(std::chrono::milliseconds(TIMEOUT_MS + UART_GUARD_MS / 2));
        EchoNumber(command, peer);
    });
    OpenPort();
    EXPECT_EQ(Exchange(PORT, "~late").code, UART_ERR_TIMEOUT);
    // Right away: the late reply comes while the next command waits for the guard time.
    const Outcome next = Exchange(PORT, "~8");
    EXPECT_EQ(next.code, UART_OK);
    EXPECT_EQ(next.reply, "!8");
    EXPECT_EQ(UartLateBytes(PORT), std::string("!late\r").size());
    EXPECT_EQ(m_peer->Commands(), (std::vector<std::string>{"~late", "~8"}));
}

TEST_F(UartExchangeTest, ReplyLateIntoTheNextExchangeIsTakenAtMostOnce) {
    m_peer->SetResponder([](const std::string& command, CPtyPeer& peer) {
        if (command == "~late")
            std::this_thread::sleep_for(std::chrono::milliseconds(TIMEOUT_MS + 20));
        EchoNumber(command, peer);
    });
    OpenPort();
    EXPECT_EQ(Exchange(PORT, "~late").code, UART_ERR_TIMEOUT);
    int wrong = 0;
    for (const char* command : {"~9", "~10", "~11"}) {
        const Outcome outcome = Exchange(PORT, command);
        if (outcome.code == UART_OK && outcome.reply != std::string("!") + (command + 1))
            ++wrong;
    }
    EXPECT_LE(wrong, 1);
    const Outcome last = Exchange(PORT, "~12");
    EXPECT_EQ(last.code, UART_OK);
    EXPECT_EQ(last.reply, "!12");
}

TEST_F(UartExchangeTest, LineSettingsComeFromTheOpen) {
    ASSERT_EQ(UartOpen(PORT, 19200, 7, 2, 2), UART_OK);
    termios line = {};
    ASSERT_EQ(::tcgetattr(m_peer->SlaveFd(), &line), 0);
    // A pseudo-terminal always reports 8 data bits and no parity; stop bits, speed and
    // flow control show what the open asked for.
    EXPECT_TRUE(line.c_cflag & CSTOPB);
    EXPECT_FALSE(line.c_cflag & CRTSCTS);
    EXPECT_FALSE(line.c_iflag & (IXON | IXOFF));
    EXPECT_EQ(::cfgetospeed(&line), static_cast<speed_t>(B19200));

    ASSERT_EQ(UartOpen(PORT, 9600, 8, 1, 0), UART_OK); // open again: closes first
    ASSERT_EQ(::tcgetattr(m_peer->SlaveFd(), &line), 0);
    EXPECT_FALSE(line.c_cflag & CSTOPB);
    EXPECT_EQ(::cfgetospeed(&line), static_cast<speed_t>(B9600));
}

struct SettingsCase {
    std::int32_t baud, dataBits, parity, stopBits;
};

TEST_F(UartExchangeTest, RefusedLineSettingsOpenNothing) {
    for (const SettingsCase& c :
         {SettingsCase{0, 8, 0, 0}, SettingsCase{-9600, 8, 0, 0}, SettingsCase{9600, 9, 0, 0},
          SettingsCase{9600, 4, 0, 0}, SettingsCase{9600, 8, 3, 0}, SettingsCase{9600, 8, 0, 3}}) {
        EXPECT_EQ(UartOpen(PORT, c.baud, c.dataBits, c.parity, c.stopBits), UART_ERR_SETTINGS)
            << c.baud << " " << c.dataBits << " " << c.parity << " " << c.stopBits;
        EXPECT_EQ(Exchange(PORT, "~0175").code, UART_ERR_NOT_OPEN);
    }
}

TEST_F(UartExchangeTest, PortHeldByAnotherOpenHereIsBusy) {
    OpenPort();
    PointPort(OTHER_PORT, m_strLink.toStdString());
    EXPECT_EQ(UartOpen(OTHER_PORT, 9600, 8, 0, 0), UART_ERR_BUSY);
    // The same device through its own name, not the link.
    PointPort(OTHER_PORT, m_peer->DeviceName());
    EXPECT_EQ(UartOpen(OTHER_PORT, 9600, 8, 0, 0), UART_ERR_BUSY);
    // The failed opens left the first one working, and closing it frees the device.
    m_peer->SetResponder(EchoNumber);
    EXPECT_EQ(Exchange(PORT, "~1").reply, "!1");
    UartClose(PORT);
    EXPECT_EQ(UartOpen(OTHER_PORT, 9600, 8, 0, 0), UART_OK);
}

TEST_F(UartExchangeTest, PortLockedByAnotherProgramIsBusy) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const std::string device = m_peer->DeviceName();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Another program: holds the device open and locked until it is killed.
        const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
        const char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
        if (::write(ready[1], &ok, 1) != 1)
            ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    char ok = '0';
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, '1');
    EXPECT_EQ(UartOpen(PORT, 9600, 8, 0, 0), UART_ERR_BUSY);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(UartOpen(PORT, 9600, 8, 0, 0), UART_OK);
}

TEST_F(UartExchangeTest, MissingDeviceOrNotADevice) {
    PointPort(OTHER_PORT, m_dir.filePath("absent").toStdString());
    EXPECT_EQ(UartOpen(OTHER_PORT, 9600, 8, 0, 0), UART_ERR_NO_DEVICE);
    PointPort(OTHER_PORT, m_dir.path().toStdString()); // a directory
    EXPECT_EQ(UartOpen(OTHER_PORT, 9600, 8, 0, 0), UART_ERR_NO_DEVICE);
    EXPECT_EQ(Exchange(OTHER_PORT, "~0175").code, UART_ERR_NOT_OPEN);
}

TEST_F(UartExchangeTest, RelativePathIsTakenFromTheWorkingDirectory) {
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    PointPort(OTHER_PORT, "com"); // a bare name, not one under /dev
    const std::uint16_t code = UartOpen(OTHER_PORT, 9600, 8, 0, 0);
    QDir::setCurrent(previous);
    ASSERT_EQ(code, UART_OK);
    m_peer->SetResponder(EchoNumber);
    EXPECT_EQ(Exchange(OTHER_PORT, "~1").reply, "!1"); // still works from another directory
}

TEST_F(UartExchangeTest, PortNumbersOutsideRangeAreRefused) {
    for (std::int32_t port : {0, -1, 256, 1000}) {
        EXPECT_EQ(UartOpen(port, 9600, 8, 0, 0), UART_ERR_NOT_OPEN) << port;
        EXPECT_EQ(UartDevicePath(port), "") << port;
    }
    EXPECT_EQ(Exchange(0, "~0175").code, UART_ERR_NOT_OPEN);
    EXPECT_EQ(UartClose(0), UART_ERR_NOT_OPEN);
}

TEST_F(UartExchangeTest, ExchangeOnPortNotOpen) {
    EXPECT_EQ(Exchange(PORT, "~0175").code, UART_ERR_NOT_OPEN);
    OpenPort();
    EXPECT_EQ(UartClose(PORT), UART_OK);
    EXPECT_EQ(UartClose(PORT), UART_ERR_NOT_OPEN);
    const Outcome outcome = Exchange(PORT, "~0175");
    EXPECT_EQ(outcome.code, UART_ERR_NOT_OPEN);
    EXPECT_TRUE(outcome.guardsIntact);
    EXPECT_TRUE(m_peer->Commands().empty());
}

TEST_F(UartExchangeTest, BadArgumentsSendNothing) {
    m_peer->SetResponder(EchoNumber);
    OpenPort();
    char reply[UART_REPLY_SIZE];
    EXPECT_EQ(UartExchange(PORT, nullptr, reply, TIMEOUT_MS, 0, nullptr), UART_ERR_ARGUMENT);
    EXPECT_EQ(UartExchange(PORT, "~0175", nullptr, TIMEOUT_MS, 0, nullptr), UART_ERR_ARGUMENT);
    EXPECT_EQ(UartExchange(PORT, "~01\r75", reply, TIMEOUT_MS, 0, nullptr), UART_ERR_ARGUMENT);
    EXPECT_EQ(UartExchange(PORT, "~0175", reply, 0, 0, nullptr), UART_ERR_ARGUMENT);
    const std::string huge(1000, 'x');
    EXPECT_EQ(UartExchange(PORT, huge.c_str(), reply, TIMEOUT_MS, 0, nullptr), UART_ERR_ARGUMENT);
    // The line keeps its order: whatever they sent, even late, comes before this marker.
    const Outcome marker = Exchange(PORT, "~1");
    EXPECT_EQ(marker.code, UART_OK);
    EXPECT_EQ(marker.reply, "!1");
    EXPECT_EQ(m_peer->Commands(), std::vector<std::string>{"~1"});
}

TEST_F(UartExchangeTest, HangUpThenDeviceBackWithoutNewOpen) {
    m_peer->SetResponder(EchoNumber);
    OpenPort();
    ASSERT_EQ(Exchange(PORT, "~1").code, UART_OK);

    m_peer->HangUp();
    for (int i = 0; i < 3; ++i) {
        const Outcome gone = Exchange(PORT, "~2");
        EXPECT_TRUE(gone.code == UART_ERR_IO || gone.code == UART_ERR_NO_DEVICE) << gone.code;
        EXPECT_LT(gone.elapsedMs, EXCHANGE_BOUND_MS);
    }
    m_peer->Reappear();
    ASSERT_TRUE(m_peer->IsUp());
    m_peer->SetResponder(EchoNumber);
    const Outcome back = Exchange(PORT, "~3");
    EXPECT_EQ(back.code, UART_OK);
    EXPECT_EQ(back.reply, "!3");
}

TEST_F(UartExchangeTest, LinkRepointedBeforeTheFailureIsSeenRecoversWithinTwoExchanges) {
    m_peer->SetResponder(EchoNumber);
    OpenPort();
    ASSERT_EQ(Exchange(PORT, "~1").code, UART_OK);
    m_peer->Reappear(); // the old pty dies, a new one is behind the link already
    m_peer->SetResponder(EchoNumber);
    Outcome outcome = Exchange(PORT, "~2");
    if (outcome.code != UART_OK)
        outcome = Exchange(PORT, "~3");
    EXPECT_EQ(outcome.code, UART_OK);
}

TEST_F(UartExchangeTest, HungUpPortCostsNoCpuWhileTheEventLoopRuns) {
    OpenPort();
    m_peer->HangUp();
    // The caller's event loop runs between exchanges, as the monitor's wait loop does.
    const std::clock_t before = std::clock();
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < 500) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(10ms);
    }
    const double cpuMs = 1000.0 * static_cast<double>(std::clock() - before) / CLOCKS_PER_SEC;
    EXPECT_LT(cpuMs, 0.2 * static_cast<double>(wall.elapsed())) << cpuMs << " ms of CPU";
}

TEST(UartDevice, SystemErrorsMapToCodes) {
    struct Case {
        QSerialPort::SerialPortError error;
        int systemError;
        bool accessChecked;
        UartResult code;
    };
    for (const Case& c : {
             Case{QSerialPort::NoError, ENOENT, false, UART_ERR_NO_DEVICE},
             Case{QSerialPort::NoError, EACCES, false, UART_ERR_PERMISSION},
             Case{QSerialPort::NoError, EBUSY, true, UART_ERR_BUSY},
             Case{QSerialPort::NoError, EWOULDBLOCK, true, UART_ERR_BUSY},
             Case{QSerialPort::NoError, EIO, false, UART_ERR_IO},
             Case{QSerialPort::NoError, ENAMETOOLONG, false, UART_ERR_DEVICE_NAME},
             Case{QSerialPort::NoError, ELOOP, false, UART_ERR_NO_DEVICE},
             Case{QSerialPort::DeviceNotFoundError, 0, false, UART_ERR_NO_DEVICE},
             Case{QSerialPort::PermissionError, 0, false, UART_ERR_PERMISSION},
             Case{QSerialPort::PermissionError, 0, true, UART_ERR_BUSY},
             Case{QSerialPort::UnsupportedOperationError, 0, true, UART_ERR_SETTINGS},
             Case{QSerialPort::ResourceError, 0, true, UART_ERR_IO},
             Case{QSerialPort::ReadError, 0, true, UART_ERR_IO},
             Case{QSerialPort::TimeoutError, 0, true, UART_ERR_TIMEOUT},
         })
        EXPECT_EQ(UartMapError(c.error, c.systemError, c.accessChecked), c.code)
            << c.error << " " << c.systemError;
}

TEST(UartDevice, EveryCodeHasItsOwnText) {
    std::set<std::string> texts;
    for (std::uint16_t code = UART_OK; code <= UART_ERR_STALE_LOCK; ++code) {
        const std::string text = UartResultText(code);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find('\n'), std::string::npos);
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), static_cast<std::size_t>(UART_ERR_STALE_LOCK + 1));
    EXPECT_NE(std::string(UartResultText(UART_ERR_PERMISSION)).find("dialout"), std::string::npos);
}

} // namespace
