// The simulator's terminal and link over its life: start, client reopen, hang-up, reappear,
// the end of its input, quit and signals, and its command line.
#include <gtest/gtest.h>

#include "common/simprocess.h"
#include "line.h"

#include <QProcess>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int WAIT_MS = 3000;
const std::string REPLY = "!19\r";

bool LinkExists(const QString& path) {
    struct stat st {};
    return lstat(QFile::encodeName(path).constData(), &st) == 0;
}

TEST(SimLifeCycle, ClientCloseAndReopenDoesNotHangItUp) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start());
    const QString pts = sim.PtsName();
    for (int i = 0; i < 3; ++i) {
        CTestLine line(sim.LinkPath());
        ASSERT_TRUE(line.IsOpen());
        EXPECT_EQ(line.Exchange("~0175"), REPLY);
    }
    EXPECT_EQ(sim.CountLines("hangup"), 0);
    EXPECT_EQ(sim.PtsName(), pts);
}

TEST(SimLifeCycle, HangupFailsTheClientAndReappearWorksBehindTheSameLink) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start());
    CTestLine before(sim.LinkPath());
    ASSERT_EQ(before.Exchange("~0175"), REPLY);
    sim.Send("hangup");
    ASSERT_TRUE(sim.WaitForLine("hangup", WAIT_MS));
    EXPECT_TRUE(before.WaitHangup(WAIT_MS));
    EXPECT_FALSE(LinkExists(sim.LinkPath()));
    EXPECT_FALSE(CTestLine(sim.LinkPath()).IsOpen());

    sim.Send("reappear");
    QString ready;
    ASSERT_TRUE(sim.WaitForLine("ready ", WAIT_MS, &ready));
    EXPECT_EQ(ready, "ready " + sim.LinkPath() + " " + sim.PtsName());
    CTestLine after(sim.LinkPath());
    ASSERT_TRUE(after.IsOpen());
    EXPECT_EQ(after.Exchange("~0175"), REPLY);
    EXPECT_TRUE(before.WaitHangup(WAIT_MS)); // the old descriptor stays dead

    sim.Send("hangup-reappear 100");
    ASSERT_TRUE(sim.WaitForLine("hangup", WAIT_MS));
    EXPECT_TRUE(after.WaitHangup(WAIT_MS));
    ASSERT_TRUE(sim.WaitForLine("ready ", WAIT_MS));
    EXPECT_EQ(CTestLine(sim.LinkPath()).Exchange("~0175"), REPLY);
}

TEST(SimLifeCycle, HangupFaultDropsTheLineOnACommandAndComesBack) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--fault", "hangup=100"}));
    {
        CTestLine line(sim.LinkPath());
        ASSERT_TRUE(line.Write("~0175\r"));
        EXPECT_TRUE(line.WaitHangup(WAIT_MS));
    }
    ASSERT_TRUE(sim.WaitForLine("ready ", WAIT_MS));
    sim.Send("fault hangup off");
    ASSERT_TRUE(sim.WaitForLine("fault hangup off", WAIT_MS));
    EXPECT_EQ(CTestLine(sim.LinkPath()).Exchange("~0175"), REPLY);
}

TEST(SimLifeCycle, EndOfInputIsNotTheEndAndSigtermRemovesTheLink) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start());
    sim.CloseStdin();
    EXPECT_EQ(CTestLine(sim.LinkPath()).Exchange("~0175"), REPLY);
    EXPECT_TRUE(sim.Running());
    ASSERT_EQ(kill(sim.Pid(), SIGTERM), 0);
    EXPECT_EQ(sim.WaitForExit(WAIT_MS), 0);
    EXPECT_FALSE(LinkExists(sim.LinkPath()));
}

TEST(SimLifeCycle, QuitRemovesTheLinkAndAStaleLinkIsReplaced) {
    SimProcess sim;
    ASSERT_EQ(symlink("/nonexistent/pts", QFile::encodeName(sim.LinkPath()).constData()), 0);
    ASSERT_TRUE(sim.Start());
    EXPECT_EQ(CTestLine(sim.LinkPath()).Exchange("~0175"), REPLY);
    sim.Send("quit");
    EXPECT_EQ(sim.WaitForExit(WAIT_MS), 0);
    EXPECT_FALSE(LinkExists(sim.LinkPath()));
}

TEST(SimLifeCycle, NeverReplacesAFileThatIsNotALink) {
    SimProcess sim;
    QFile file(sim.LinkPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep");
    file.close();
    EXPECT_FALSE(sim.Start());
    EXPECT_EQ(sim.WaitForExit(WAIT_MS), 1);
    EXPECT_TRUE(sim.WaitForLine("error cannot create link", WAIT_MS));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "keep");
}

struct CCommandLineCase {
    QStringList args;
    int exitCode;
    const char* stderrHas;
};

TEST(SimLifeCycle, BadCommandLinesExitWithStatus2) {
    const CCommandLineCase cases[] = {
        {{"--link", "x", "--bogus"}, 2, "unknown option '--bogus'"},
        {{"--link", "x", "extra"}, 2, "unknown option 'extra'"},
        {{}, 2, "--link"},
        {{"--link"}, 2, "needs a value"},
        {{"--link", "x", "--address", "256"}, 2, "--address"},
        {{"--link", "x", "--temp", "2x"}, 2, "--temp"},
        {{"--link", "x", "--temp", "1", "--profile", "wave"}, 2, "either"},
        {{"--link", "x", "--profile", "wave:50:30:10"}, 2, "--profile"},
        {{"--link", "x", "--line-timing"}, 2, "--baud"},
        {{"--link", "x", "--fault", "nosuch"}, 2, "unknown fault"},
        {{"--link", "x", "--fault", "late"}, 2, "late"},
        {{"--link", "x", "--preload", "\\x4"}, 2, "escape"},
    };
    for (const CCommandLineCase& c : cases) {
        QProcess process;
        process.start(qEnvironmentVariable("NORVAK_SIM"), c.args);
        ASSERT_TRUE(process.waitForFinished(WAIT_MS));
        EXPECT_EQ(process.exitCode(), c.exitCode) << c.args.join(' ').toStdString();
        EXPECT_TRUE(process.readAllStandardError().contains(c.stderrHas))
            << c.args.join(' ').toStdString();
    }
}

TEST(SimLifeCycle, HelpDocumentsEveryOptionControlLineAndFault) {
    QProcess process;
    process.start(qEnvironmentVariable("NORVAK_SIM"), {"--help"});
    ASSERT_TRUE(process.waitForFinished(WAIT_MS));
    EXPECT_EQ(process.exitCode(), 0);
    const QByteArray help = process.readAllStandardOutput();
    for (const char* word :
         {"--link",        "--address",      "--temp",       "--profile",
          "--baud",        "--line-timing",  "--fault",      "--preload",
          "--seed",        "fault NAME off", "fault off",    "hangup-reappear MS",
          "reappear",      "send TEXT",      "quit",         "silence",
          "garbage",       "no-bang",        "error",        "overlong",
          "split",         "late=",          "trickle",      "partial",
          "double",        "nulff",          "flood",        "counter",
          "unsolicited",   "hangup[=MS]",    "overlong[=N]", "flood[=BPS]",
          "late=MS",       "ready <link>",   "rx <command>", "tx <bytes>",
          "out <channel>", "temp <value>",   "\\xHH"})
        EXPECT_TRUE(help.contains(word)) << word;
}

} // namespace
