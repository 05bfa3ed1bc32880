// The programs as the system sees them: their command lines as processes (status, stream,
// no window), the libraries norvak-monitord links, and its systemd unit verified by systemd.
#include "common/childprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>

namespace {

constexpr int RUN_WAIT_MS = 30000;

struct Finished {
    int status = -1;
    QString out;
    QString err;
};

// Runs `program` with `args` to its end. No NORVAK_COM<n> reaches it, and the dialog gets a
// window system that fails without a display: a program that made its application object
// before reading the command line would abort instead of reporting.
Finished RunToEnd(const QString& program, const QStringList& args,
                  const QProcessEnvironment& extra = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& key : env.keys()) {
        if (key.startsWith(QLatin1String("NORVAK_COM")))
            env.remove(key);
    }
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(extra);
    CChildProcess process;
    Finished f;
    if (!process.Start(program, args, env))
        return f;
    process.CloseStdin();
    const int status = process.WaitForExit(RUN_WAIT_MS);
    if (status == CHILD_RUNNING) {
        process.Kill();
        return f;
    }
    f.status = status >= 0 ? status : -1;
    f.out = process.Out();
    f.err = process.Err();
    return f;
}

struct CommandLineCase {
    const char* name;
    const char* program; // "dialog" or "service"
    QStringList args;
    int status;
    const char* out; // how standard output begins ("" for nothing at all)
    const char* err; // the whole of standard error
};

void PrintTo(const CommandLineCase& c, std::ostream* os) {
    *os << c.name;
}

// What needs the real process: the streams and the status, per program. The options' own table
// (every error line) is tests/runtime/options_test.cpp's, in-process.
const CommandLineCase COMMAND_LINES[] = {
    {"DialogHelp",
     "dialog",
     {QStringLiteral("--help")},
     0,
     "Usage: norvak-monitor [options]\n",
     ""},
    {"DialogVersion", "dialog", {QStringLiteral("--version")}, 0, "norvak-monitor 1.", ""},
    {"DialogBadValue",
     "dialog",
     {QStringLiteral("--start"), QStringLiteral("--max-temp"), QStringLiteral("hot")},
     2,
     "",
     "norvak-monitor: --max-temp needs a whole number from 0 to 4294967295, not 'hot'\n"},
    {"ServiceHelp", "service", {QStringLiteral("-h")}, 0, "Usage: norvak-monitord [options]\n", ""},
    {"ServiceVersion", "service", {QStringLiteral("--version")}, 0, "norvak-monitord 1.", ""},
    {"ServiceBadValue",
     "service",
     {QStringLiteral("--baud=fast")},
     2,
     "",
     "norvak-monitord: --baud needs a whole number from 0 to 4294967295, not 'fast'\n"},
};

class CommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, StatusAndStreamsOfTheRealProgram) {
    const CommandLineCase& c = GetParam();
    const QString program = std::string(c.program) == "dialog" ? QStringLiteral(NORVAK_MONITOR)
                                                               : QStringLiteral(NORVAK_MONITORD);
    const Finished f = RunToEnd(program, c.args);
    EXPECT_EQ(f.status, c.status) << f.err.toStdString();
    EXPECT_EQ(f.err.toStdString(), c.err);
    if (std::string(c.out).empty())
        EXPECT_TRUE(f.out.isEmpty()) << f.out.toStdString();
    else
        EXPECT_TRUE(f.out.startsWith(QString::fromLatin1(c.out))) << f.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Programs, CommandLine, testing::ValuesIn(COMMAND_LINES),
                         [](const testing::TestParamInfo<CommandLineCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(ServiceBinary, LinksNoQtGuiOrWidgets) {
    const QString ldd = QStandardPaths::findExecutable(QStringLiteral("ldd"));
    if (ldd.isEmpty())
        GTEST_SKIP() << "ldd is not installed (Debian package libc-bin)";
    const Finished f = RunToEnd(ldd, {QStringLiteral(NORVAK_MONITORD)});
    ASSERT_EQ(f.status, 0) << f.err.toStdString();
    EXPECT_TRUE(f.out.contains(QStringLiteral("libQt6Core"))) << f.out.toStdString();
    EXPECT_TRUE(f.out.contains(QStringLiteral("libQt6SerialPort"))) << f.out.toStdString();
    EXPECT_FALSE(f.out.contains(QStringLiteral("libQt6Gui"))) << f.out.toStdString();
    EXPECT_FALSE(f.out.contains(QStringLiteral("libQt6Widgets"))) << f.out.toStdString();
    EXPECT_FALSE(f.out.contains(QStringLiteral("not found"))) << f.out.toStdString();
}

// The unit as shipped, with ExecStart pointed at this build's program (verify checks that it
// exists), plus `extraLine` in its [Service] section.
bool WriteUnit(const QString& path, const QString& extraLine) {
    QFile source(QStringLiteral(NORVAK_SOURCE_DIR "/packaging/norvak-monitord.service"));
    if (!source.open(QIODevice::ReadOnly))
        return false;
    QString text = QString::fromUtf8(source.readAll());
    if (!text.contains(QStringLiteral("ExecStart=/usr/bin/norvak-monitord ")))
        return false;
    text.replace(QStringLiteral("ExecStart=/usr/bin/norvak-monitord "),
                 QStringLiteral("ExecStart=" NORVAK_MONITORD " "));
    text.replace(QStringLiteral("[Service]\n"), QStringLiteral("[Service]\n") + extraLine);
    QFile unit(path);
    return unit.open(QIODevice::WriteOnly) && unit.write(text.toUtf8()) > 0;
}

struct VerifyCase {
    const char* name;
    const char* extraLine;
    bool clean; // verify passes without a word
};

void PrintTo(const VerifyCase& c, std::ostream* os) {
    *os << c.name;
}

const VerifyCase VERIFY_CASES[] = {
    {"AsShippedIsClean", "", true},
};

class SystemdUnit : public testing::TestWithParam<VerifyCase> {};

TEST_P(SystemdUnit, VerifyFindsWhatIsWrongAndOnlyThat) {
    const VerifyCase& c = GetParam();
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty())
        GTEST_SKIP() << "systemd-analyze is not installed (Debian package systemd)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString unit = dir.filePath(QStringLiteral("norvak-monitord.service"));
    ASSERT_TRUE(WriteUnit(unit, QString::fromLatin1(c.extraLine)));
    // Documentation=man:norvak-monitord(1) is looked up through man(1), in this checkout's
    // page when man is there.
    QProcessEnvironment extra;
    QString manCheck = QStringLiteral("--man=no");
    if (!QStandardPaths::findExecutable(QStringLiteral("man")).isEmpty()) {
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("man/man1")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(NORVAK_SOURCE_DIR "/packaging/norvak-monitord.1"),
                                dir.filePath(QStringLiteral("man/man1/norvak-monitord.1"))));
        extra.insert(QStringLiteral("MANPATH"), dir.filePath(QStringLiteral("man")));
        manCheck = QStringLiteral("--man=yes");
    }
    const Finished f = RunToEnd(analyze, {QStringLiteral("verify"), manCheck, unit}, extra);
    const std::string said = (f.out + f.err).toStdString();
    if (c.clean) {
        EXPECT_EQ(f.status, 0) << said;
        EXPECT_EQ(said, "");
    } else {
        EXPECT_NE(said, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Units, SystemdUnit, testing::ValuesIn(VERIFY_CASES),
                         [](const testing::TestParamInfo<VerifyCase>& param) {
                             return std::string(param.param.name);
                         });

// The unit as shipped keeps its hardening: systemd's own offline score of the file is at most
// 1.5 (0 is fully confined, 10 not at all); dropping a protection from the file fails here.
TEST(SystemdUnitFile, ShippedHardeningScoresAtMostOnePointFive) {
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty())
        GTEST_SKIP() << "systemd-analyze is not installed (Debian package systemd)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString unit = dir.filePath(QStringLiteral("norvak-monitord.service"));
    ASSERT_TRUE(WriteUnit(unit, QString()));
    const Finished f =
        RunToEnd(analyze, {QStringLiteral("security"), QStringLiteral("--offline=true"),
                           QStringLiteral("--threshold=15"), unit});
    EXPECT_EQ(f.status, 0) << (f.out + f.err).toStdString();
    EXPECT_TRUE(
        f.out.contains(QStringLiteral("Overall exposure level for norvak-monitord.service")))
        << f.out.toStdString();
}

// `cmake --install --prefix DIR`, as a user installs into ~/.local: the unit, the template
// unit and the user unit name the program and the settings under DIR, and systemd's own check
// finds nothing wrong with any of them.
TEST(InstalledUnits, UnderAPrefixNameTheProgramAndTheSettingsThere) {
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    const QString cmake = QStandardPaths::findExecutable(QStringLiteral("cmake"));
    if (analyze.isEmpty() || cmake.isEmpty())
        GTEST_SKIP()
            << "systemd-analyze or cmake is not installed (Debian packages systemd, cmake)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString prefix = dir.filePath(QStringLiteral("prefix"));
    const Finished install =
        RunToEnd(cmake, {QStringLiteral("--install"), QStringLiteral(NORVAK_BUILD_DIR),
                         QStringLiteral("--prefix"), prefix});
    ASSERT_EQ(install.status, 0) << (install.out + install.err).toStdString();

    const QString system = prefix + QStringLiteral("/lib/systemd/system/");
    const QString user = prefix + QStringLiteral("/share/systemd/user/norvak-monitord.service");
    // systemd checks a template through one of its instances.
    ASSERT_TRUE(QFile::link(system + QStringLiteral("norvak-monitord@.service"),
                            system + QStringLiteral("norvak-monitord@kilns.service")));
    const struct {
        QString unit;
        QString execStart;
        bool user;
    } units[] = {
        {system + QStringLiteral("norvak-monitord.service"),
         QStringLiteral("ExecStart=%1/bin/norvak-monitord $NORVAK_MONITORD_OPTIONS").arg(prefix),
         false},
        {system + QStringLiteral("norvak-monitord@kilns.service"),
         QStringLiteral("ExecStart=%1/bin/norvak-monitord --config %1/etc/norvak-monitord/%i.toml")
             .arg(prefix),
         false},
        {user,
         QStringLiteral("ExecStart=%1/bin/norvak-monitord $NORVAK_MONITORD_OPTIONS").arg(prefix),
         true},
    };
    QProcessEnvironment extra;
    // A user manager's check needs a runtime folder of the user's.
    extra.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    for (const auto& u : units) {
        QFile file(u.unit);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << u.unit.toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(text.contains(u.execStart + QLatin1Char('\n')))
            << u.execStart.toStdString() << "\nin:\n"
            << text.toStdString();
        EXPECT_TRUE(text.contains(
            QStringLiteral("EnvironmentFile=-%1/etc/default/norvak-monitord\n").arg(prefix)))
            << text.toStdString();
        QStringList args = {QStringLiteral("verify"), QStringLiteral("--man=no"), u.unit};
        if (u.user)
            args.prepend(QStringLiteral("--user"));
        const Finished f = RunToEnd(analyze, args, extra);
        EXPECT_EQ(f.status, 0) << u.unit.toStdString() << ": " << (f.out + f.err).toStdString();
        EXPECT_EQ((f.out + f.err).toStdString(), "") << u.unit.toStdString();
    }
}

// ./run.sh --service as a person runs it in a terminal: the log on the screen in the terminal
// form, and Ctrl+C (a SIGINT to the terminal's whole process group) stops the monitor and then
// the simulator.
TEST(DemoScript, ServiceRunsAgainstTheSimulatorUntilCtrlC) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& key : env.keys()) {
        if (key.startsWith(QLatin1String("NORVAK_COM")))
            env.remove(key);
    }
    env.insert(QStringLiteral("NORVAK_BUILD_DIR"), QStringLiteral(NORVAK_BUILD_DIR));
    // A process group of its own, as a terminal gives a command.
    CChildProcess demo;
    ASSERT_TRUE(demo.Start(
        QStringLiteral("bash"),
        {QStringLiteral(NORVAK_SOURCE_DIR "/scripts/demo.sh"), QStringLiteral("--service")}, env,
        {.ownGroup = true}));
    ASSERT_TRUE(demo.WaitForOut(QStringLiteral("notice: run started: COM 1 ("), RUN_WAIT_MS))
        << demo.Tail().toStdString();
    const QRegularExpressionMatch link =
        QRegularExpression(QStringLiteral("the module on (\\S+) ")).match(demo.Out());
    ASSERT_TRUE(link.hasMatch()) << demo.Tail().toStdString();
    EXPECT_TRUE(QFileInfo::exists(link.captured(1)));

    demo.SignalGroup(SIGINT);
    // The monitor's own status, not the shell's 130 for the Ctrl+C it saw too.
    EXPECT_EQ(demo.WaitForExit(RUN_WAIT_MS), 0) << demo.Tail().toStdString();
    EXPECT_TRUE(demo.WaitForOut(QStringLiteral("notice: stopping on SIGINT"), 0))
        << demo.Tail().toStdString();
    EXPECT_TRUE(demo.WaitForOut(QStringLiteral("notice: run stopped: "), 0))
        << demo.Tail().toStdString();
    // The simulator is gone with its link and the script's folder.
    EXPECT_FALSE(QFileInfo::exists(link.captured(1)));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(link.captured(1)).path()));
}

} // namespace
