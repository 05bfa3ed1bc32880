// Which device a COM port names, lock files left on it, and a second open through an alias.
#include "pty_peer.h"
#include "uart/lockfile.h"
#include "uart/uart.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <ostream>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int PORT = 43;
constexpr int OTHER_PORT = 44;

void PointPort(int port, const std::string& path) {
    const std::string name = "NORVAK_COM" + std::to_string(port);
    ::setenv(name.c_str(), path.c_str(), 1);
}

bool Exists(const std::string& path) {
    struct stat info = {};
    return ::lstat(path.c_str(), &info) == 0;
}

void WriteFile(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

// How a stand-in for another program runs.
struct CLiveOptions {
    std::string lockPath;   // held open and locked, as a Qt program holds its lock file
    std::string devicePath; // held open, as a program using the port holds its device
    uid_t user = 0;         // 0: the test's own user; else this one (needs root)
};

// A process that runs until it is stopped, doing what its options say.
class CLiveProcess {
public:
    explicit CLiveProcess(const CLiveOptions& options = {}) {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        const char* const lock = options.lockPath.empty() ? nullptr : options.lockPath.c_str();
        const char* const device =
            options.devicePath.empty() ? nullptr : options.devicePath.c_str();
        const uid_t user = options.user;
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only async-signal-safe calls in the child of a threaded test. None of the test's
            // descriptors is kept: an inherited one of the terminal would hold the device.
            ::close_range(3, static_cast<unsigned>(ready[1]) - 1, 0);
            ::close_range(static_cast<unsigned>(ready[1]) + 1, ~0U, 0);
            bool ok = true;
            if (lock != nullptr) {
                const int fd = ::open(lock, O_RDONLY);
                ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            }
            if (ok && device != nullptr)
                ok = ::open(device, O_RDWR | O_NOCTTY) >= 0;
            if (ok && user != 0)
                ok = ::setgroups(0, nullptr) == 0 && ::setresgid(user, user, user) == 0 &&
                     ::setresuid(user, user, user) == 0;
            const char answer = ok ? '1' : '0';
            if (::write(ready[1], &answer, 1) != 1)
                ::_exit(1);
            ::pause();
            ::_exit(0);
        }
        char ok = '0';
        m_bReady = m_pid > 0 && ::read(ready[0], &ok, 1) == 1 && ok == '1';
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~CLiveProcess() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    CLiveProcess(const CLiveProcess&) = delete;
    CLiveProcess& operator=(const CLiveProcess&) = delete;

    bool Ready() const { return m_bReady; }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    bool m_bReady = false;
};

// The number of a process that has ended.
pid_t DeadPid() {
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// As QLockFile writes it: number, program, host (and two machine ids, left out).
std::string QtLockText(pid_t pid, const std::string& program) {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return std::to_string(pid) + "\n" + program + "\n" + host + "\n";
}

std::string UucpLockText(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

// Number, program and user on one line, as some terminal programs write it.
std::string OneLineLockText(pid_t pid) {
    char text[64];
    std::snprintf(text, sizeof text, "%10d minicom root\n", static_cast<int>(pid));
    return text;
}

// The number as a binary int, as older UUCP programs write it.
std::string BinaryLockText(pid_t pid) {
    const auto number = static_cast<std::int32_t>(pid);
    return std::string(reinterpret_cast<const char*>(&number), sizeof number);
}

// Dates the file at `path` `seconds` back.
void Age(const std::string& path, int seconds) {
    struct timespec times[2] = {};
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The fixture: a pseudo-terminal behind a link in a temporary folder, COM PORT pointing at it.
// Lock files are only ever made for that link, and removed at the end.
class UartDeviceTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_strLink = m_dir.filePath(QStringLiteral("com")).toStdString();
        m_peer = std::make_unique<CPtyPeer>(QString::fromStdString(m_strLink));
        ASSERT_TRUE(m_peer->IsUp());
        PointPort(PORT, m_strLink);
        m_strLock = UartLockFilePath(QString::fromStdString(m_strLink)).toStdString();
        ASSERT_FALSE(m_strLock.empty());
        ASSERT_NE(m_strLock.find(m_dir.path().mid(1).replace('/', '_').toStdString()),
                  std::string::npos)
            << "the lock file must be the test's own link's: " << m_strLock;
    }
    void TearDown() override {
        UartClose(PORT);
        UartClose(OTHER_PORT);
        ::unlink(m_strLock.c_str());
        EXPECT_FALSE(Exists(m_strLock));
    }

    QTemporaryDir m_dir;
    std::string m_strLink;
    std::string m_strLock;
    std::unique_ptr<CPtyPeer> m_peer;
};

TEST_F(UartDeviceTest, QtTakesTheLockFileThisLibraryLooksAt) {
    ASSERT_FALSE(Exists(m_strLock));
    ASSERT_EQ(UartOpen(PORT, 9600, 8, 0, 0), UART_OK);
    EXPECT_TRUE(Exists(m_strLock)) << m_strLock;
    UartClose(PORT);
    EXPECT_FALSE(Exists(m_strLock));
}

// A set NORVAK_COM<n> that names nothing is an error with its own code, never /dev/ttyS<n-1>.
TEST(UartDeviceName, UnusableVariableIsAnErrorNeverTheDefaultPort) {
    struct Case {
        std::string value;
        std::string says;
    };
    const Case cases[] = {
        {"", "NORVAK_COM3 is set but empty"},
        {"   ", "NORVAK_COM3 begins or ends with a space"},
        {"\t", "NORVAK_COM3 holds a control character"},
        {" /dev/ttyUSB0", "NORVAK_COM3 begins or ends with a space"},
        {"/dev/ttyUSB0 ", "NORVAK_COM3 begins or ends with a space"},
        {"/dev/tty\nUSB0", "NORVAK_COM3 holds a control character"},
        {"/dev/ttyUSB0\x1b", "NORVAK_COM3 holds a control character"},
        {"/" + std::string(4999, 'x'), "NORVAK_COM3 is 5000 characters long (at most 4095)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("NORVAK_COM3=\"" + c.value + "\"");
        ::setenv("NORVAK_COM3", c.value.c_str(), 1);
        const std::string shown = UartDevicePath(3);
        EXPECT_EQ(shown, c.says);
        // Checked before the open, so a failing case never reaches the machine's own port.
        ASSERT_EQ(shown.find("/dev/ttyS"), std::string::npos);
        EXPECT_EQ(UartOpen(3, 9600, 8, 0, 0), UART_ERR_DEVICE_NAME);
        EXPECT_EQ(UartClose(3), UART_ERR_NOT_OPEN);
    }
    ::unsetenv("NORVAK_COM3");
}

TEST(UartDeviceName, PortNumberNamesDevice) {
    ::unsetenv("NORVAK_COM3");
    EXPECT_EQ(UartDevicePath(1), "/dev/ttyS0");
    EXPECT_EQ(UartDevicePath(255), "/dev/ttyS254");
    ::setenv("NORVAK_COM3", "/dev/ttyUSB0", 1);
    EXPECT_EQ(UartDevicePath(3), "/dev/ttyUSB0");
    ::setenv("NORVAK_COM3", "/dev/serial/by-id/usb-Adapter name 1-if00", 1);
    EXPECT_EQ(UartDevicePath(3), "/dev/serial/by-id/usb-Adapter name 1-if00");
    ::unsetenv("NORVAK_COM3");
}

// Linux paths are bytes: a name that is no UTF-8 is shown with its bytes, never as U+FFFD,
// which would be another path's name.
TEST(UartDeviceName, PathIsShownByteForByte) {
    struct Case {
        std::string value;
        std::string shown;
    };
    const Case cases[] = {
        {"/dev/d\xff", "/dev/d\\xFF"},
        {"/dev/d\xEF\xBF\xBD", "/dev/d\xEF\xBF\xBD"}, // U+FFFD itself, as it is
        {"/dev/caf\xC3\xA9", "/dev/caf\xC3\xA9"},
        {"/dev/caf\xC3", "/dev/caf\\xC3"},             // cut short
        {"/dev/\xC0\xAF", "/dev/\\xC0\\xAF"},          // an overlong "/"
        {"/dev/\xED\xA0\x80", "/dev/\\xED\\xA0\\x80"}, // a surrogate
        {"/dev/a\\xFF", "/dev/a\\\\xFF"},              // a backslash, so the two never look alike
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        ::setenv("NORVAK_COM3", c.value.c_str(), 1);
        EXPECT_EQ(UartDevicePath(3), c.shown);
    }
    ::unsetenv("NORVAK_COM3");
}

// What is shown is what is opened: a relative path, made absolute against the working folder.
TEST_F(UartDeviceTest, RelativePathIsShownAbsolute) {
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    std::string shown[3];
    const char* written[3] = {"com", "./com", "."};
    for (int i = 0; i < 3; ++i) {
        PointPort(OTHER_PORT, written[i]);
        shown[i] = UartDevicePath(OTHER_PORT);
    }
    const std::uint16_t code = UartOpen(OTHER_PORT, 9600, 8, 0, 0);
    QDir::setCurrent(previous);
    const std::string cwd = QDir(m_dir.path()).canonicalPath().toStdString();
    EXPECT_EQ(shown[0], cwd + "/com");
    EXPECT_EQ(shown[1], cwd + "/com");
    EXPECT_EQ(shown[2], cwd);
    EXPECT_EQ(code, UART_ERR_NO_DEVICE); // "." is the folder

    // With no working directory a bare name would be read as one under /dev: refused.
    const QByteArray gone = QFile::encodeName(m_dir.filePath(QStringLiteral("gone")));
    ASSERT_EQ(::mkdir(gone.constData(), 0700), 0);
    ASSERT_EQ(::chdir(gone.constData()), 0);
    ASSERT_EQ(::rmdir(gone.constData()), 0);
    PointPort(OTHER_PORT, "norvak-absent");
    const std::string said = UartDevicePath(OTHER_PORT);
    const std::uint16_t goneCode =
        said.rfind("/dev/", 0) == 0 ? 0 : UartOpen(OTHER_PORT, 9600, 8, 0, 0);
    QDir::setCurrent(previous);
    EXPECT_EQ(said,
              "NORVAK_COM44 is the relative path norvak-absent, and the working directory is gone");
    EXPECT_EQ(goneCode, UART_ERR_DEVICE_NAME);
}

TEST_F(UartDeviceTest, WhatIsNoSerialDeviceSaysSo) {
    struct Case {
        const char* name;
        std::string path;
        UartResult code;
    };
    const std::string dir = m_dir.path().toStdString();
    // /dev/null through a link of the test's own, so its lock file is the test's too.
    ASSERT_EQ(::symlink("/dev/null", (dir + "/null").c_str()), 0);
    const Case cases[] = {
        {"not a terminal", dir + "/null", UART_ERR_NO_DEVICE},
        {"missing", dir + "/absent", UART_ERR_NO_DEVICE},
        {"a folder", dir, UART_ERR_NO_DEVICE},
        {"a name longer than a file name may be", dir + "/" + std::string(300, 'n'),
         UART_ERR_DEVICE_NAME},
        {"a path longer than a path may be", dir + std::string(2100, '/') + std::string(2100, 'n'),
         UART_ERR_DEVICE_NAME},
        {"a loop of links", dir + "/loop", UART_ERR_NO_DEVICE},
    };
    ASSERT_EQ(::symlink((dir + "/loop").c_str(), (dir + "/loop").c_str()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PointPort(OTHER_PORT, c.path);
        EXPECT_EQ(UartOpen(OTHER_PORT, 9600, 8, 0, 0), c.code);
        EXPECT_EQ(UartClose(OTHER_PORT), UART_ERR_NOT_OPEN);
    }
    const std::string nullLock =
        UartLockFilePath(QString::fromStdString(dir + "/null")).toStdString();
    EXPECT_FALSE(Exists(nullLock));
}

// What the running process of a lock case does.
enum class CHolder {
    Nothing,         // runs, and has neither the file nor the device open
    Device,          // has the device open, as a program using the port
    DeviceOtherUser, // the same, running as user 65534 (needs root)
    LockedFile,      // holds the lock file locked, as a Qt program
};

struct LockCase {
    const char* name;
    // The lock file's text for a process that ended and for one that runs.
    std::string (*text)(pid_t dead, pid_t live);
    CHolder holder;
    bool foreignOwner; // the file belongs to user 65534 (needs root)
    int ageS;          // how long ago the file was written
    UartResult code;
    const char* note; // part of what UartPortNote says
};

void PrintTo(const LockCase& c, std::ostream* os) {
    *os << c.name;
}

class UartLockFileTest : public UartDeviceTest, public testing::WithParamInterface<LockCase> {};

// A lock file no running process stands behind is removed, and said so; one a running process
// may hold keeps the port busy and names the process; either way nothing is left in the lock
// folder afterwards.
TEST_P(UartLockFileTest, StaleLockIsRemovedLiveLockKeepsThePortBusy) {
    const LockCase& c = GetParam();
    if ((c.foreignOwner || c.holder == CHolder::DeviceOtherUser) && ::geteuid() != 0)
        GTEST_SKIP() << "another user's file or process needs root";
    WriteFile(m_strLock, ""); // there for the holder to lock; rewritten in place below
    CLiveOptions options;
    if (c.holder == CHolder::LockedFile)
        options.lockPath = m_strLock;
    if (c.holder == CHolder::Device || c.holder == CHolder::DeviceOtherUser)
        options.devicePath = m_peer->DeviceName();
    if (c.holder == CHolder::DeviceOtherUser)
        options.user = 65534;
    const CLiveProcess live(options);
    ASSERT_TRUE(live.Ready());
    WriteFile(m_strLock, c.text(DeadPid(), live.Pid()));
    if (c.foreignOwner) {
        ASSERT_EQ(::chown(m_strLock.c_str(), 65534, 65534), 0);
    }
    if (c.ageS > 0)
        Age(m_strLock, c.ageS);

    EXPECT_EQ(UartOpen(PORT, 9600, 8, 0, 0), c.code);
    const std::string note = UartPortNote(PORT);
    EXPECT_NE(note.find(c.note), std::string::npos) << note;
    EXPECT_NE(note.find(m_strLock), std::string::npos) << note;
    if (c.code == UART_ERR_BUSY) {
        if (c.holder != CHolder::Nothing) {
            EXPECT_NE(note.find(std::to_string(live.Pid())), std::string::npos) << note;
        }
        EXPECT_TRUE(Exists(m_strLock)) << "another's lock is left alone";
    } else {
        m_peer->SetResponder([](const std::string&, CPtyPeer& peer) { peer.Write("!1\r"); });
        char reply[UART_REPLY_SIZE];
        EXPECT_EQ(UartExchange(PORT, "~1", reply, 300, 0, nullptr), UART_OK);
        UartClose(PORT);
        EXPECT_FALSE(Exists(m_strLock)) << "Qt's own lock goes with the close";
    }
}

constexpr const char* NOT_HOLDING = "does not have the device open";

INSTANTIATE_TEST_SUITE_P(
    Locks, UartLockFileTest,
    testing::Values(
        LockCase{"EmptyAndOld", [](pid_t, pid_t) { return std::string(); }, CHolder::Nothing, false,
                 60, UART_OK, "removed stale lock file"},
        // Made with O_EXCL, its number not yet written.
        LockCase{"EmptyAndYoung", [](pid_t, pid_t) { return std::string(); }, CHolder::Nothing,
                 false, 0, UART_ERR_BUSY, "is still writing it"},
        LockCase{"Garbage", [](pid_t, pid_t) { return std::string("garbage\n\x01\x02"); },
                 CHolder::Nothing, false, 0, UART_OK, "it holds no process number"},
        LockCase{"QtFormatDeadProcess",
                 [](pid_t dead, pid_t) { return QtLockText(dead, "uart_tests"); }, CHolder::Nothing,
                 false, 0, UART_OK, "is not running"},
        LockCase{"UucpFormatDeadProcess", [](pid_t dead, pid_t) { return UucpLockText(dead); },
                 CHolder::Nothing, false, 0, UART_OK, "is not running"},
        LockCase{"UucpFormatLiveProcess", [](pid_t, pid_t live) { return UucpLockText(live); },
                 CHolder::Device, false, 0, UART_ERR_BUSY, "locked by process"},
        LockCase{"QtFormatLiveProcess",
                 [](pid_t, pid_t live) { return QtLockText(live, "uart_tests"); }, CHolder::Device,
                 false, 0, UART_ERR_BUSY, "locked by process"},
        LockCase{"OneLineLiveProcess", [](pid_t, pid_t live) { return OneLineLockText(live); },
                 CHolder::Device, false, 0, UART_ERR_BUSY, "locked by process"},
        LockCase{"BinaryPidLiveProcess", [](pid_t, pid_t live) { return BinaryLockText(live); },
                 CHolder::Device, false, 0, UART_ERR_BUSY, "locked by process"},
        LockCase{"BinaryPidDeadProcess", [](pid_t dead, pid_t) { return BinaryLockText(dead); },
                 CHolder::Nothing, false, 0, UART_OK, "is not running"},
        // A holder may run as another user than the file's: not a sign of a planted file.
        LockCase{"LiveProcessOfAnotherUser", [](pid_t, pid_t live) { return UucpLockText(live); },
                 CHolder::DeviceOtherUser, false, 0, UART_ERR_BUSY, "locked by process"},
        LockCase{"HeldLockedByARunningQtProgram",
                 [](pid_t, pid_t live) { return QtLockText(live, "minicom"); }, CHolder::LockedFile,
                 false, 0, UART_ERR_BUSY, "locked by process"},
        LockCase{"QtFormatNamingThisProcess",
                 [](pid_t, pid_t) { return QtLockText(::getpid(), "uart_tests"); },
                 CHolder::Nothing, false, 0, UART_OK, "names this process"},
        // Planted, or the number went to another process: it runs but has no open device.
        LockCase{"QtFormatNumberTakenByAnotherProgram",
                 [](pid_t, pid_t live) { return QtLockText(live, "minicom"); }, CHolder::Nothing,
                 false, 0, UART_OK, NOT_HOLDING},
        LockCase{"UucpFormatPlanted", [](pid_t, pid_t live) { return UucpLockText(live); },
                 CHolder::Nothing, false, 0, UART_OK, NOT_HOLDING},
        LockCase{"OneLinePlanted", [](pid_t, pid_t live) { return OneLineLockText(live); },
                 CHolder::Nothing, false, 0, UART_OK, NOT_HOLDING},
        LockCase{"PlantedByAnotherUserNamingALiveProcess",
                 [](pid_t, pid_t live) { return UucpLockText(live); }, CHolder::Nothing, true, 0,
                 UART_OK, NOT_HOLDING}),
    [](const testing::TestParamInfo<LockCase>& param) { return std::string(param.param.name); });

// Root's lock file, seen by a process of user 65534 (as the service's user of its own sees the
// desktop user's): a stale one cannot be removed in the sticky lock folder and has its own
// code, with the file in the note, instead of "busy" for ever; one it may not even read stays
// busy, and the note names its owner.
TEST_F(UartDeviceTest, LockFileOfAnotherUser) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "opening as another user than the lock file's needs root";
    // The test's own folder and terminal, for the other user.
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0711), 0);
    ASSERT_EQ(::chmod(m_peer->DeviceName().c_str(), 0666), 0);
    // A program of root's on the port, whose open files user 65534 may not see.
    CLiveOptions holding;
    holding.devicePath = m_peer->DeviceName();
    const CLiveProcess holder(holding);
    ASSERT_TRUE(holder.Ready());
    struct Case {
        const char* name;
        std::string text;
        mode_t mode;
        std::uint16_t code;
        std::string note;
    };
    const Case cases[] = {
        {"garbage", "garbage\n", 0644, UART_ERR_STALE_LOCK,
         "stale lock file " + m_strLock + " (it holds no process number) cannot be removed"},
        {"unreadable", "garbage\n", 0600, UART_ERR_BUSY,
         "the lock file " + m_strLock + " of user 0 cannot be read"},
        {"live holder", OneLineLockText(holder.Pid()), 0644, UART_ERR_BUSY,
         "locked by process " + std::to_string(holder.Pid()) + " (uart_tests): " + m_strLock +
             " (of user 0, whose open files this user may not see"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(m_strLock, c.text);
        ASSERT_EQ(::chmod(m_strLock.c_str(), c.mode), 0);
        int answer[2];
        ASSERT_EQ(::pipe(answer), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                ::setresuid(65534, 65534, 65534) != 0)
                ::_exit(1);
            const std::uint16_t code = UartOpen(PORT, 9600, 8, 0, 0);
            const std::string said = std::to_string(code) + " " + UartPortNote(PORT);
            UartClose(PORT);
            if (::write(answer[1], said.data(), said.size()) != static_cast<ssize_t>(said.size()))
                ::_exit(1);
            ::_exit(0);
        }
        ::close(answer[1]);
        std::string said;
        char buffer[512];
        for (ssize_t n; (n = ::read(answer[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, static_cast<std::size_t>(n));
        ::close(answer[0]);
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(said.substr(0, said.find(' ')), std::to_string(c.code)) << said;
        EXPECT_NE(said.find(c.note), std::string::npos) << said;
        EXPECT_TRUE(Exists(m_strLock));
    }
}

// A path that is no UTF-8 opens the device its bytes name, not the one of the path Qt would
// make of it with U+FFFD for the stray byte.
TEST_F(UartDeviceTest, PathThatIsNoUtf8OpensTheDeviceItsBytesName) {
    const std::string dir = m_dir.path().toStdString();
    const std::string named = dir + "/d\xff";
    ASSERT_EQ(::symlink(m_peer->DeviceName().c_str(), named.c_str()), 0);
    // QTemporaryDir removes by QString paths, which cannot name it.
    const std::unique_ptr<const std::string, void (*)(const std::string*)> removeNamed(
        &named, [](const std::string* path) { ::unlink(path->c_str()); });
    CPtyPeer other(m_dir.filePath(QStringLiteral("d\uFFFD")));
    ASSERT_TRUE(other.IsUp());
    ASSERT_TRUE(Exists(dir + "/d\xEF\xBF\xBD"));
    m_peer->SetResponder([](const std::string&, CPtyPeer& peer) { peer.Write("!1\r"); });
    other.SetResponder([](const std::string&, CPtyPeer& peer) { peer.Write("!2\r"); });
    PointPort(OTHER_PORT, named);
    EXPECT_EQ(UartDevicePath(OTHER_PORT), dir + "/d\\xFF");
    ASSERT_EQ(UartOpen(OTHER_PORT, 9600, 8, 0, 0), UART_OK) << UartPortNote(OTHER_PORT);
    char reply[UART_REPLY_SIZE];
    EXPECT_EQ(UartExchange(OTHER_PORT, "~1", reply, 300, 0, nullptr), UART_OK);
    EXPECT_STREQ(reply, "!1");
    EXPECT_TRUE(other.Commands().empty()) << "the other device got a command";
    UartClose(OTHER_PORT);

    // A device node whose own name is no UTF-8 has no name Qt can open: its own code.
    if (::geteuid() != 0)
        return;
    struct stat device = {};
    ASSERT_EQ(::stat(m_peer->DeviceName().c_str(), &device), 0);
    const std::string node = dir + "/n\xff";
    ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0600, device.st_rdev), 0);
    const std::unique_ptr<const std::string, void (*)(const std::string*)> removeNode(
        &node, [](const std::string* path) { ::unlink(path->c_str()); });
    PointPort(OTHER_PORT, node);
    EXPECT_EQ(UartOpen(OTHER_PORT, 9600, 8, 0, 0), UART_ERR_DEVICE_NAME);
    EXPECT_EQ(UartPortNote(OTHER_PORT),
              "the device " + dir + "/n\\xFF has a name that is not UTF-8");
}

TEST_F(UartDeviceTest, LockFileOfALinkIsASymbolicLinkIsRemovedNotFollowed) {
    const std::string target = m_dir.filePath(QStringLiteral("target")).toStdString();
    WriteFile(target, "keep\n");
    ASSERT_EQ(::symlink(target.c_str(), m_strLock.c_str()), 0);
    EXPECT_EQ(UartOpen(PORT, 9600, 8, 0, 0), UART_OK);
    EXPECT_NE(UartPortNote(PORT).find("symbolic link"), std::string::npos) << UartPortNote(PORT);
    EXPECT_TRUE(Exists(target));
}

// A second open of the same device through another name fails busy, as it must when another
// process opens it through its own link.
TEST_F(UartDeviceTest, SecondOpenThroughAnAliasIsBusy) {
    const std::string alias = m_dir.filePath(QStringLiteral("alias")).toStdString();
    ASSERT_EQ(::symlink(m_peer->DeviceName().c_str(), alias.c_str()), 0);
    const std::string aliasLock = UartLockFilePath(QString::fromStdString(alias)).toStdString();
    ASSERT_EQ(UartOpen(PORT, 9600, 8, 0, 0), UART_OK);
    for (const std::string& path : {alias, m_strLink, m_peer->DeviceName()}) {
        SCOPED_TRACE(path);
        PointPort(OTHER_PORT, path);
        EXPECT_EQ(UartOpen(OTHER_PORT, 9600, 8, 0, 0), UART_ERR_BUSY);
        // Any user but root meets the device's exclusive mode first; root passes it, and then
        // the lock on the device refuses and says so.
        if (::geteuid() == 0) {
            EXPECT_NE(UartPortNote(OTHER_PORT).find("lock"), std::string::npos)
                << UartPortNote(OTHER_PORT);
        }
    }
    EXPECT_FALSE(Exists(aliasLock));
}

// Another process opening it through its own link while this one holds it, then the other
// way round. The child is forked before any open here, so it inherits no open device.
TEST_F(UartDeviceTest, AnotherProcessThroughAnAliasIsBusy) {
    const std::string alias = m_dir.filePath(QStringLiteral("alias")).toStdString();
    ASSERT_EQ(::symlink(m_peer->DeviceName().c_str(), alias.c_str()), 0);
    const std::string aliasLock = UartLockFilePath(QString::fromStdString(alias)).toStdString();
    int command[2];
    int answer[2];
    ASSERT_EQ(::pipe(command), 0);
    ASSERT_EQ(::pipe(answer), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        PointPort(OTHER_PORT, alias);
        char step = 0;
        if (::read(command[0], &step, 1) != 1)
            ::_exit(1);
        const char first = static_cast<char>('0' + UartOpen(OTHER_PORT, 9600, 8, 0, 0));
        if (::write(answer[1], &first, 1) != 1 || ::read(command[0], &step, 1) != 1)
            ::_exit(1);
        const char second = static_cast<char>('0' + UartOpen(OTHER_PORT, 9600, 8, 0, 0));
        if (::write(answer[1], &second, 1) != 1 || ::read(command[0], &step, 1) != 1)
            ::_exit(1);
        UartClose(OTHER_PORT);
        ::_exit(0);
    }
    char code = 0;
    ASSERT_EQ(UartOpen(PORT, 9600, 8, 0, 0), UART_OK);
    ASSERT_EQ(::write(command[1], "1", 1), 1);
    ASSERT_EQ(::read(answer[0], &code, 1), 1);
    EXPECT_EQ(code, '0' + UART_ERR_BUSY);
    UartClose(PORT);
    ASSERT_EQ(::write(command[1], "2", 1), 1);
    ASSERT_EQ(::read(answer[0], &code, 1), 1);
    EXPECT_EQ(code, '0' + UART_OK);
    EXPECT_EQ(UartOpen(PORT, 9600, 8, 0, 0), UART_ERR_BUSY);
    ASSERT_EQ(::write(command[1], "3", 1), 1);
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(Exists(aliasLock)) << "the other process's lock went with its close";
    for (int fd : {command[0], command[1], answer[0], answer[1]})
        ::close(fd);
    EXPECT_EQ(UartOpen(PORT, 9600, 8, 0, 0), UART_OK);
}

} // namespace
