// --metrics-file in both programs, run as processes against norvak-sim on a pseudo-terminal.
#include "support.h"

#include "common/simprocess.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int START_MS = 10000;
constexpr int TICKS_MS = 8000;
constexpr int EXIT_MS = 10000;

struct Program {
    const char* name;
    const char* path;
};

const Program PROGRAMS[] = {
    {"norvak-monitord", NORVAK_MONITORD},
    {"norvak-monitor", NORVAK_MONITOR},
};

// Puts a directory where the file is: every write fails from now on, and nothing replaces it.
// The program may write the file again between the removal and the directory's making.
bool BlockWrites(const std::string& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::error_code error;
        fs::remove(path, error);
        if (fs::create_directory(path, error))
            return true;
    }
    return false;
}

// What a node is: its kind, inode and device number, so a replacement shows.
std::string NodeState(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return "nothing";
    return "type " + std::to_string(info.st_mode & S_IFMT) + ", inode " +
           std::to_string(info.st_ino) + ", device " + std::to_string(info.st_rdev);
}

bool FileHasLine(const std::string& path, const std::string& line) {
    return HasLine(ReadWholeFile(path), line);
}

// An ext4 image mounted on a loop device at `mountPoint`, frozen on request as a hung mount
// stalls every write; thawed and unmounted when it goes. Needs root and the system's tools.
class CFreezableMount {
public:
    // Empty when mounted, else why it cannot be (the test's reason to skip).
    std::string Mount(const std::string& image, const std::string& mountPoint) {
        if (::geteuid() != 0)
            return "freezing a file system needs root";
        for (const char* tool : {"mkfs.ext4", "fsfreeze", "mount", "umount"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return std::string(tool) + " is not installed (e2fsprogs, util-linux)";
        }
        constexpr qint64 IMAGE_BYTES = 16 * 1024 * 1024;
        QFile file(QString::fromStdString(image));
        if (!file.open(QIODevice::WriteOnly) || !file.resize(IMAGE_BYTES))
            return "cannot make the image " + image;
        file.close();
        fs::create_directory(mountPoint);
        if (Run("mkfs.ext4", {"-q", "-F", image}) != 0)
            return "mkfs.ext4 failed on " + image;
        if (Run("mount", {"-o", "loop", image, mountPoint}) != 0)
            return "cannot mount " + image + " on a loop device (no loop devices here?)";
        m_mountPoint = mountPoint;
        return {};
    }
    bool Freeze() { return Run("fsfreeze", {"-f", m_mountPoint}) == 0; }
    bool Thaw() { return Run("fsfreeze", {"-u", m_mountPoint}) == 0; }
    ~CFreezableMount() {
        if (m_mountPoint.empty())
            return;
        Thaw(); // says "not frozen" when it is not
        Run("umount", {m_mountPoint});
    }

private:
    static int Run(const char* tool, const std::vector<std::string>& args) {
        QStringList list;
        for (const std::string& arg : args)
            list << QString::fromStdString(arg);
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QString::fromLatin1(tool), list);
        if (!process.waitForFinished(EXIT_MS))
            return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    std::string m_mountPoint;
};

int CountOf(const QString& text, const QString& part) {
    return static_cast<int>(text.count(part));
}

class MetricsProgramTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(sim.Start({QStringLiteral("--temp"), QStringLiteral("31")}));
        // COM 1 is the simulator, never a port of this machine.
        env = ComEnvironment(sim.LinkPath());
    }

    QTemporaryDir dir;
    SimProcess sim;
    QProcessEnvironment env;
    std::string path = dir.filePath(QStringLiteral("norvak.prom")).toStdString();
};

// A file that cannot be written where it is asked for, or a path that holds something other
// than our own regular file, ends the program at once with status 2 and one line naming the
// option, the path and the reason; nothing is opened, and what is at the path stays.
TEST_F(MetricsProgramTest, AnUnusablePathIsAStartError) {
    const std::string base = dir.path().toStdString();
    fs::create_directory(base + "/locked");
    ::chmod((base + "/locked").c_str(), 0555);
    ::chmod(base.c_str(), 0755); // another user may look in, not write
    // Root may write anywhere: the locked directory is tried as an unprivileged user then.
    const bool root = ::geteuid() == 0;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    struct Case {
        std::string path;
        std::string reason;
        bool asOtherUser;
        std::string shown = {}; // the path as the line shows it, when not as it is
    };
    // Nodes that are not our own regular file, made here, never in /dev.
    const std::string fifo = base + "/fifo.prom";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string link = base + "/link.prom";
    std::ofstream(base + "/victim") << "keep\n";
    fs::create_symlink(base + "/victim", link);
    std::vector<Case> cases = {
        {base + "/missing/norvak.prom",
         "cannot use the directory " + base + "/missing: No such file or directory", false},
        {base, base + " is a directory", false},
        {base + "/locked/norvak.prom",
         "cannot create files in " + base + "/locked: Permission denied", root},
        {fifo, fifo + " is a FIFO", false},
        {link, link + " is a symbolic link", false},
        // A second line starting "<0>" would be an emergency to journald.
        {base + "/missing/x\n<0>FORGED",
         "cannot use the directory " + base + "/missing: No such file or directory", false,
         base + "/missing/x\\n<0>FORGED"},
    };
    // What /dev/null is; making one needs root.
    const std::string device = base + "/null.prom";
    if (root) {
        ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        cases.push_back({device, device + " is a device", false});
    }
    std::vector<std::string> before;
    for (const Case& c : cases)
        before.push_back(NodeState(c.path));
    // The history file is refused where the metrics file is, by the same checks.
    for (const Program& program : PROGRAMS) {
        for (const Case& c : cases) {
            for (const char* option : {"--metrics-file", "--history"}) {
                SCOPED_TRACE(std::string(program.name) + " " + option + " " + c.path);
                if (c.asOtherUser && setpriv.isEmpty()) {
                    ADD_FAILURE() << "setpriv (util-linux) is needed to run as another user";
                    continue;
                }
                QString exe = QString::fromLocal8Bit(program.path);
                QStringList args = {QString::fromLatin1(option), QString::fromStdString(c.path)};
                if (c.asOtherUser) {
                    args =
                        QStringList{QStringLiteral("--reuid=65534"),
                                    QStringLiteral("--regid=65534"),
                                    QStringLiteral("--clear-groups"), QStringLiteral("--"), exe} +
                        args;
                    exe = setpriv;
                }
                CChildProcess child;
                ASSERT_TRUE(child.Start(exe, args, env));
                EXPECT_EQ(child.WaitForExit(EXIT_MS), 2);
                EXPECT_EQ(child.Err().toStdString(),
                          std::string(program.name) + ": " + option + " " +
                              (c.shown.empty() ? c.path : c.shown) + ": " + c.reason + "\n");
                EXPECT_EQ(child.Out(), QString());
            }
        }
    }
    EXPECT_EQ(sim.CountLines(QStringLiteral("rx ")), 0) << "no program reached the module";
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(NodeState(cases[i].path), before[i]) << cases[i].path << " was replaced";
    EXPECT_EQ(ReadWholeFile(base + "/victim"), "keep\n");
    ::chmod((base + "/locked").c_str(), 0755);
}

// Paths are bytes: one that is not UTF-8 cannot be written under its own name through Qt, so
// it is refused at the start, shown byte for byte, rather than written under another name.
TEST_F(MetricsProgramTest, APathThatIsNotUtf8IsAStartError) {
    const std::string base = dir.path().toStdString();
    // The byte 0xFF reaches argv through the shell; QProcess would pass text.
    const char* const forms[] = {"%1 \"$(printf '%s/u\\377.prom' \"$1\")\"",
                                 "%1=\"$(printf '%s/u\\377.prom' \"$1\")\""};
    for (const Program& program : PROGRAMS) {
        for (const char* option : {"--metrics-file", "--history"}) {
            for (const char* shape : forms) {
                const QString form = QString::fromLatin1(shape).arg(QString::fromLatin1(option));
                SCOPED_TRACE(std::string(program.name) + " " + form.toStdString());
                CChildProcess child;
                ASSERT_TRUE(child.Start(
                    QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), QStringLiteral("exec \"$0\" ") + form,
                     QString::fromLocal8Bit(program.path), QString::fromStdString(base)},
                    env));
                EXPECT_EQ(child.WaitForExit(EXIT_MS), 2);
                EXPECT_EQ(child.Err().toStdString(),
                          std::string(program.name) + ": " + option + " " + base +
                              "/u\\xFF.prom: the path is not valid UTF-8; no file can be written "
                              "under that name\n");
            }
        }
    }
    EXPECT_TRUE(fs::is_empty(base)) << "nothing written under another name";
    EXPECT_EQ(sim.CountLines(QStringLiteral("rx ")), 0) << "no program reached the module";
}

// The service's file follows the module tick by tick; a write that fails is one warning when
// it begins and one notice when it ends while the readings go on; the stop writes the end.
TEST_F(MetricsProgramTest, TheServiceKeepsTheFileAndLogsFailingWrites) {
    CChildProcess daemon;
    // A minimum of 0 % keeps the disk alarm off whatever this machine's disk holds.
    ASSERT_TRUE(daemon.Start(QString::fromLocal8Bit(NORVAK_MONITORD),
                             {QStringLiteral("--min-free"), QStringLiteral("0"),
                              QStringLiteral("--metrics-file"), QString::fromStdString(path)},
                             env));
    ASSERT_TRUE(WaitUntil(
        [&] { return FileHasLine(path, "norvak_temperature_celsius{com=\"1\"} 31"); }, START_MS))
        << ReadWholeFile(path) << daemon.Err().toStdString() << sim.Tail().toStdString();
    EXPECT_TRUE(FileHasLine(path, "norvak_running{com=\"1\"} 1"));

    ASSERT_TRUE(sim.Control(QStringLiteral("temp 45"), QStringLiteral("temp 45")));
    ASSERT_TRUE(sim.WaitOutputs(1, 0, TICKS_MS)) << sim.Tail().toStdString();
    EXPECT_TRUE(WaitUntil(
        [&] {
            const std::string text = ReadWholeFile(path);
            return HasLine(text, "norvak_temperature_celsius{com=\"1\"} 45") &&
                   HasLine(text, "norvak_alarm{com=\"1\",alarm=\"temperature\"} 1") &&
                   HasLine(text, "norvak_output_state{com=\"1\",output=\"0\"} 1");
        },
        TICKS_MS))
        << ReadWholeFile(path);

    ASSERT_TRUE(BlockWrites(path));
    // Standard output is a plain pipe, no journal: the lines carry their level words.
    const QString failing = QStringLiteral("error: metrics file ") + QString::fromStdString(path) +
                            QStringLiteral(" cannot be written: ");
    ASSERT_TRUE(daemon.WaitForOut(failing, TICKS_MS)) << daemon.Out().toStdString();
    const int readsBefore = sim.CountLines(QStringLiteral("rx ~0175"));
    ASSERT_TRUE(WaitUntil(
        [&] { return sim.CountLines(QStringLiteral("rx ~0175")) >= readsBefore + 3; }, TICKS_MS))
        << "the readings go on";
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(path))) << "the directory stays";
    fs::remove(path);
    const QString back = QStringLiteral("warning: metrics file ") + QString::fromStdString(path) +
                         QStringLiteral(" is written again");
    ASSERT_TRUE(daemon.WaitForOut(back, TICKS_MS)) << daemon.Out().toStdString();
    EXPECT_EQ(CountOf(daemon.Out(), failing), 1) << daemon.Out().toStdString();
    EXPECT_EQ(CountOf(daemon.Out(), back), 1);

    EXPECT_EQ(daemon.Terminate(EXIT_MS), 0) << daemon.Err().toStdString();
    EXPECT_TRUE(FileHasLine(path, "norvak_running{com=\"1\"} 0")) << ReadWholeFile(path);
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path().toStdString()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"norvak.prom"});
}

// A file system that stops answering (frozen here; a hung NFS mount does the same) holds up
// neither the readings nor the alarm: the write waits on its own thread, is logged once as
// failing after 5 s, and the file follows again once the file system answers. A stop while it
// is frozen still closes the port and says so at once.
TEST_F(MetricsProgramTest, AFrozenFileSystemHoldsUpNoReading) {
    const std::string base = dir.path().toStdString();
    const std::string file = base + "/mnt/norvak.prom";
    CChildProcess daemon;
    // Declared after the program: thawed before the program is reaped, even on a failure.
    CFreezableMount mount;
    const std::string unavailable = mount.Mount(base + "/ext4.img", base + "/mnt");
    if (!unavailable.empty())
        GTEST_SKIP() << unavailable;
    ASSERT_TRUE(daemon.Start(QString::fromLocal8Bit(NORVAK_MONITORD),
                             {QStringLiteral("--min-free"), QStringLiteral("0"),
                              QStringLiteral("--metrics-file"), QString::fromStdString(file)},
                             env));
    ASSERT_TRUE(WaitUntil(
        [&] { return FileHasLine(file, "norvak_temperature_celsius{com=\"1\"} 31"); }, START_MS))
        << daemon.Err().toStdString() << sim.Tail().toStdString();

    ASSERT_TRUE(mount.Freeze());
    // The next reading's write meets the frozen file system; the temperature rises after it.
    const int readsAtFreeze = sim.CountLines(QStringLiteral("rx ~0175"));
    ASSERT_TRUE(WaitUntil(
        [&] { return sim.CountLines(QStringLiteral("rx ~0175")) > readsAtFreeze; }, TICKS_MS));
    ASSERT_TRUE(sim.Control(QStringLiteral("temp 45"), QStringLiteral("temp 45")));
    ASSERT_TRUE(sim.WaitOutputs(1, 0, TICKS_MS))
        << "the alarm stayed off " << sim.Tail().toStdString();
    const int readsBefore = sim.CountLines(QStringLiteral("rx ~0175"));
    const QString stuck = QStringLiteral("error: metrics file ") + QString::fromStdString(file) +
                          QStringLiteral(" cannot be written: a write has not finished in 5 s");
    ASSERT_TRUE(daemon.WaitForOut(stuck, TICKS_MS)) << daemon.Out().toStdString();
    EXPECT_GE(sim.CountLines(QStringLiteral("rx ~0175")), readsBefore + 2) << "the readings go on";

    ASSERT_TRUE(mount.Thaw());
    const QString back = QStringLiteral("warning: metrics file ") + QString::fromStdString(file) +
                         QStringLiteral(" is written again");
    ASSERT_TRUE(daemon.WaitForOut(back, TICKS_MS)) << daemon.Out().toStdString();
    EXPECT_TRUE(WaitUntil(
        [&] { return FileHasLine(file, "norvak_temperature_celsius{com=\"1\"} 45"); }, TICKS_MS))
        << ReadWholeFile(file);
    EXPECT_EQ(CountOf(daemon.Out(), stuck), 1) << daemon.Out().toStdString();

    ASSERT_TRUE(mount.Freeze());
    daemon.Signal(SIGTERM);
    // The process itself ends only when the kernel lets its stuck write go.
    EXPECT_TRUE(daemon.WaitForOut(QStringLiteral("notice: run stopped: "), EXIT_MS))
        << daemon.Out().toStdString();
    ASSERT_TRUE(mount.Thaw());
    EXPECT_EQ(daemon.WaitForExit(EXIT_MS), 0) << daemon.Err().toStdString();
}

// The dialog, started with --start, keeps the same file; its failing writes go to stderr.
TEST_F(MetricsProgramTest, TheDialogKeepsTheFileAndReportsFailingWritesOnStderr) {
    CChildProcess dialog;
    ASSERT_TRUE(dialog.Start(
        QString::fromLocal8Bit(NORVAK_MONITOR),
        {QStringLiteral("--start"), QStringLiteral("--metrics-file"), QString::fromStdString(path)},
        env));
    ASSERT_TRUE(WaitUntil(
        [&] { return FileHasLine(path, "norvak_temperature_celsius{com=\"1\"} 31"); }, START_MS))
        << ReadWholeFile(path) << dialog.Err().toStdString();

    ASSERT_TRUE(BlockWrites(path));
    const QString failing = QStringLiteral("norvak-monitor: metrics file ") +
                            QString::fromStdString(path) + QStringLiteral(" cannot be written: ");
    ASSERT_TRUE(dialog.WaitForErr(failing, TICKS_MS)) << dialog.Err().toStdString();
    fs::remove(path);
    const QString back = QStringLiteral("norvak-monitor: metrics file ") +
                         QString::fromStdString(path) + QStringLiteral(" is written again");
    ASSERT_TRUE(dialog.WaitForErr(back, TICKS_MS)) << dialog.Err().toStdString();
    EXPECT_EQ(CountOf(dialog.Err(), failing), 1) << dialog.Err().toStdString();
    // SIGTERM closes the window as the user would: the port and its lock file are closed.
    EXPECT_EQ(dialog.Terminate(EXIT_MS), 0) << dialog.Err().toStdString();
}

} // namespace
