// The simulator's terminal and link over its life: start, client reopen, hang-up, reappear,
// the end of its input, quit and signals, and its command line.
#include <gtest/gtest.h>

#include "common/childprocess.h"
#include "common/simprocess.h"
#include "line.h"

#include "sim/options.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Follows the simulator from start to exit: its pseudo-terminal and the link to it, the ways it
// can be controlled and ended, and the parsing of its command line. Most tests run the real
// program and compare three views of it: what a client on the link receives, what the log says,
// and whether the link exists on disk. A hang-up removes the link and a reappearance creates it
// again, so clients have to open the line anew afterwards. The command-line tests call
// SimParseOptions in this process and, for bad lines, also run the program.
constexpr int WAIT_MS = 3000;
// The default temperature, 25, in hexadecimal.
const std::string REPLY = "!19\r";

// lstat looks at the link itself and not at its target, so a link whose terminal is gone still
// counts as existing. The tests also use it for ordinary files and a FIFO.
bool LinkExists(const QString& path) {
    struct stat st {};
    return lstat(QFile::encodeName(path).constData(), &st) == 0;
}

TEST(SimLifeCycle, ClientCloseAndReopenDoesNotHangItUp) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start());
    const QString pts = sim.PtsName();
    // Each pass destroys its client at the end, so the next one opens the terminal afresh. On
    // Linux the master side gets a read error once the last client has closed, and the simulator
    // must not take that for a hang-up.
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
    // Stays open through the hang-up and the reappearance, so the test can compare the old
    // descriptor with a new one.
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
    // The "ready" line must name the same link as before and the terminal now behind it.
    EXPECT_EQ(ready, "ready " + sim.LinkPath() + " " + sim.PtsName());
    CTestLine after(sim.LinkPath());
    ASSERT_TRUE(after.IsOpen());
    EXPECT_EQ(after.Exchange("~0175"), REPLY);
    EXPECT_TRUE(before.WaitHangup(WAIT_MS)); // the old descriptor stays dead

    // Does both steps from one control line, with the reappearance following by itself after 100
    // ms.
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
        // With this fault the command gets no reply; the line is dropped instead.
        EXPECT_TRUE(line.WaitHangup(WAIT_MS));
    }
    ASSERT_TRUE(sim.WaitForLine("ready ", WAIT_MS));
    // The fault is still on after the line returns, so without this the next read would hang it up
    // again.
    sim.Send("fault hangup off");
    ASSERT_TRUE(sim.WaitForLine("fault hangup off", WAIT_MS));
    EXPECT_EQ(CTestLine(sim.LinkPath()).Exchange("~0175"), REPLY);
}

TEST(SimLifeCycle, EndOfInputIsNotTheEndAndSigtermRemovesTheLink) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start());
    // A simulator started without an open standard input must go on serving its line, so the end
    // of input is not a quit.
    sim.CloseStdin();
    EXPECT_EQ(CTestLine(sim.LinkPath()).Exchange("~0175"), REPLY);
    EXPECT_TRUE(sim.Running());
    ASSERT_EQ(kill(sim.Pid(), SIGTERM), 0);
    // Status 0 means that the simulator handled the signal and left in order. A process killed by
    // SIGTERM would have left the link behind.
    EXPECT_EQ(sim.WaitForExit(WAIT_MS), 0);
    EXPECT_FALSE(LinkExists(sim.LinkPath()));
}

TEST(SimLifeCycle, QuitRemovesTheLinkAndAStaleLinkIsReplaced) {
    SimProcess sim;
    // Stands for the remains of an earlier run: a link that exists but points nowhere. Start must
    // replace it instead of failing.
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
    // The content lets the end of the test tell an untouched file from one that was emptied or
    // created again.
    file.write("keep");
    file.close();
    EXPECT_FALSE(sim.Start());
    // Status 1 is for a failure while starting up; a bad command line ends with 2.
    EXPECT_EQ(sim.WaitForExit(WAIT_MS), 1);
    EXPECT_TRUE(sim.WaitForLine("error cannot create link", WAIT_MS));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "keep");
}

// Waits up to timeoutMs for `path` to exist.
bool WaitForPath(const QString& path, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // The path is tested before the deadline, so one that already exists is found even with a
    // timeout of 0.
    while (!LinkExists(path)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

// A person's interactive shell on a terminal (script(1) gives bash a pseudo-terminal); the
// test types into it.
class CInteractiveShell {
public:
    // The -i makes bash interactive, which gives it job control, and the two --no options keep the
    // user's start files from changing its behaviour. script's own recording goes to /dev/null.
    CInteractiveShell() {
        m_bStarted = m_shell.Start("script", {"-qfec", "bash --norc --noprofile -i", "/dev/null"});
    }
    // Asks the shell to leave first and kills it only if it is still running after the timeout, so
    // a stuck shell does not outlive the test.
    ~CInteractiveShell() {
        Type("exit");
        if (m_shell.WaitForExit(WAIT_MS) == CHILD_RUNNING)
            m_shell.Kill();
    }
    // Each object owns one running shell and ends it in its destructor, so it must not be copied.
    CInteractiveShell(const CInteractiveShell&) = delete;
    CInteractiveShell& operator=(const CInteractiveShell&) = delete;

    bool Started() const { return m_bStarted; }
    void Type(const QString& line) { m_shell.Send(line); }
    // Everything the terminal showed so far.
    QString Screen() { return m_shell.Out() + m_shell.Err(); }

private:
    CChildProcess m_shell;
    bool m_bStarted = false;
};

// "norvak-sim --link /tmp/com1 --profile wave &" typed at a shell: the job keeps running
// while the person types on, instead of being stopped for reading the terminal.
TEST(SimLifeCycle, ABackgroundJobOfAnInteractiveShellKeepsAnswering) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString link = dir.filePath("com1");
    const QString jobs = dir.filePath("jobs");
    // Declared after the directory and therefore destroyed before it, so the shell is gone when
    // its files are removed.
    CInteractiveShell shell;
    ASSERT_TRUE(shell.Started());
    // Output goes to a file, but standard input stays the shell's terminal, which is the condition
    // under test. The quotes keep paths with spaces in one piece.
    shell.Type(QString("'%1' --link '%2' --profile wave >'%3' 2>&1 &")
                   .arg(qEnvironmentVariable("NORVAK_SIM"), link, dir.filePath("sim.log")));
    // The link appears once the simulator has its terminal, so the typing below meets a running
    // job.
    ASSERT_TRUE(WaitForPath(link, WAIT_MS)) << shell.Screen().toStdString();
    // Typing on reaches the terminal the job's standard input is.
    shell.Type("echo typed on");
    shell.Type("true");
    // A background process that reads its controlling terminal is stopped by SIGTTIN. The pause
    // gives that time to happen before the line is tried.
    QThread::msleep(300);
    CTestLine line(link);
    ASSERT_TRUE(line.IsOpen());
    // The wave changes the temperature all the time, so only the start of the reply can be
    // compared.
    EXPECT_EQ(line.Exchange("~0175").substr(0, 1), "!") << shell.Screen().toStdString();
    // The job's number comes after arg(): "%%" is no escape there.
    shell.Type(QString("jobs -l >'%1'; ").arg(jobs) + "kill %1");
    ASSERT_TRUE(WaitForPath(jobs, WAIT_MS)) << shell.Screen().toStdString();
    QFile listed(jobs);
    ASSERT_TRUE(listed.open(QIODevice::ReadOnly));
    const QString state = QString::fromUtf8(listed.readAll());
    EXPECT_TRUE(state.contains("Running")) << state.toStdString();
    EXPECT_FALSE(state.contains("Stopped")) << state.toStdString();
}

TEST(SimLifeCycle, ControlLinesThroughAFifo) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath("control");
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--control", fifo}));
    // Two writers one after the other: the end of the first is not the end of the lines.
    for (const char* control : {"temp 45\n", "temp -5\n"}) {
        QFile writer(fifo);
        // Opening a FIFO for writing blocks until a reader has it open, so this also depends on
        // the simulator listening again after the previous writer closed.
        ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
        writer.write(control);
        writer.close();
        // Waits for each line to take effect before the next writer opens, which keeps the two
        // writers apart.
        ASSERT_TRUE(sim.WaitForLine("temp ", WAIT_MS)) << sim.Tail().toStdString();
    }
    EXPECT_EQ(CTestLine(sim.LinkPath()).Exchange("~0175"), "!-5\r");
    QFile writer(fifo);
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
    writer.write("quit\n");
    writer.close();
    EXPECT_EQ(sim.WaitForExit(WAIT_MS), 0);
    // The FIFO it made is gone with it.
    EXPECT_FALSE(LinkExists(fifo));
}

TEST(SimLifeCycle, ControlPathThatIsNotAFifoIsAnError) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Puts an ordinary file at the path first. With nothing there the simulator would make a FIFO,
    // as in the test before.
    QFile file(dir.filePath("plain"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    SimProcess sim;
    EXPECT_FALSE(sim.Start({"--control", file.fileName()}));
    EXPECT_EQ(sim.WaitForExit(WAIT_MS), 1);
    EXPECT_TRUE(sim.WaitForLine("error --control ", WAIT_MS));
}

TEST(SimLifeCycle, VersionLikeTheOtherPrograms) {
    CChildProcess sim;
    ASSERT_TRUE(sim.Start(qEnvironmentVariable("NORVAK_SIM"), {"--version"}));
    EXPECT_EQ(sim.WaitForExit(WAIT_MS), 0);
    // Compares only the start, so the rest of the version number can change without touching the
    // test.
    EXPECT_TRUE(sim.Out().startsWith("norvak-sim 1.")) << sim.Tail().toStdString();
}

struct CCommandLineCase {
    const char* name;
    std::vector<std::string> args; // after the program's name
    // Without the program's name in front and the hint to --help behind, which are added only when
    // the program prints it.
    const char* error;             // the whole message, "" when the line is good
};

// Names the case in failure messages.
void PrintTo(const CCommandLineCase& c, std::ostream* os) {
    *os << c.name;
}

const CCommandLineCase BAD_COMMAND_LINES[] = {
    {"UnknownOption", {"--link", "x", "--bogus"}, "unknown option '--bogus'"},
    {"UnknownShortOption", {"--link", "x", "-q"}, "unknown option '-q'"},
    {"ValueForAFlag", {"--link", "x", "--line-timing=1"}, "unknown option '--line-timing=1'"},
    {"Operand", {"--link", "x", "extra"}, "unknown option 'extra'"},
    {"OperandAfterDashes", {"--link", "x", "--", "extra"}, "unknown option 'extra'"},
    {"NoLink", {}, "--link PATH is required"},
    {"LinkWithoutValue", {"--link"}, "option --link needs a value"},
    {"EmptyLink", {"--link="}, "--link needs a path"},
    {"AddressTooHigh",
     {"--link", "x", "--address", "256"},
     "--address must be addresses from 1 to 255 as N, N-M or a list such as 1,3,5-8, not '256'"},
    {"AddressTwice", {"--link", "x", "--address", "1-4,3"}, "--address names 3 twice in '1-4,3'"},
    {"AddressWithoutValue", {"--link", "x", "--address"}, "option --address needs a value"},
    {"TempNotANumber", {"--link", "x", "--temp", "2x"}, "--temp must be a whole number, not '2x'"},
    {"TempEmpty", {"--link", "x", "--temp="}, "--temp must be a whole number, not ''"},
    {"TempAndProfile",
     {"--link", "x", "--temp", "1", "--profile", "wave"},
     "use either --temp or --profile, not both"},
    {"ProfileUpsideDown",
     {"--link", "x", "--profile", "wave:50:30:10"},
     "--profile must be wave or wave:MIN:MAX:PERIOD_S (MIN <= MAX, PERIOD_S > 0), not "
     "'wave:50:30:10'"},
    {"LineTimingWithoutBaud", {"--link", "x", "--line-timing"}, "--line-timing needs --baud B"},
    {"BaudZero",
     {"--link", "x", "--baud", "0"},
     "--baud must be a whole number from 1 to 4000000, not '0'"},
    {"UnknownFault", {"--link", "x", "--fault", "nosuch"}, "unknown fault 'nosuch'"},
    {"FaultWithoutItsArgument",
     {"--link", "x", "--fault", "late"},
     "fault late needs an argument (late=MS)"},
    {"BadEscape",
     {"--link", "x", "--preload", "\\x4"},
     "--preload: malformed escape in '\\x4' (use \\xHH or \\\\)"},
    {"NegativeSeed",
     {"--link", "x", "--seed", "-1"},
     "--seed must be a whole number 0 or more, not '-1'"},
};

// Parses `args` as the simulator's command line.
bool Parse(const std::vector<std::string>& args, CSimOptions* options, std::string* error) {
    std::vector<std::string> words = {"norvak-sim"};
    words.insert(words.end(), args.begin(), args.end());
    // Holds pointers into the strings of words, so it is filled only after words is complete;
    // adding to words later could move them.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    // Ends the array with a null pointer as main's argv does; the count passed below leaves it
    // out.
    argv.push_back(nullptr);
    return SimParseOptions(static_cast<int>(words.size()), argv.data(), options, error);
}

std::string CommandLineName(const testing::TestParamInfo<CCommandLineCase>& info) {
    return info.param.name;
}

class SimBadCommandLine : public testing::TestWithParam<CCommandLineCase> {};

TEST_P(SimBadCommandLine, IsRefusedWithItsMessage) {
    const CCommandLineCase& c = GetParam();
    CSimOptions options;
    std::string error;
    EXPECT_FALSE(Parse(c.args, &options, &error));
    EXPECT_EQ(error, c.error);
}

// The program itself: the message on standard error and exit status 2.
TEST_P(SimBadCommandLine, ExitsWithStatus2) {
    // Runs the same table through the real program, so a new row is checked both as a parser
    // result and as printed output.
    const CCommandLineCase& c = GetParam();
    QStringList args;
    for (const std::string& arg : c.args)
        args << QString::fromStdString(arg);
    CChildProcess process;
    ASSERT_TRUE(process.Start(qEnvironmentVariable("NORVAK_SIM"), args));
    EXPECT_EQ(process.WaitForExit(WAIT_MS), 2);
    EXPECT_EQ(process.Err().toStdString(),
              std::string("norvak-sim: ") + c.error + " (see norvak-sim --help)\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, SimBadCommandLine, testing::ValuesIn(BAD_COMMAND_LINES),
                         CommandLineName);

// What a good command line sets.
TEST(SimCommandLine, EveryOptionTakesItsValueInEitherSpelling) {
    CSimOptions options;
    std::string error;
    ASSERT_TRUE(Parse({"--link=/tmp/com", "--address", "7", "--baud=1200", "--line-timing",
                       "--profile", "wave:1:2.5:3", "--fault", "late=400", "--fault=split",
                       "--preload", "a\\x0D", "--seed", "9"},
                      &options, &error))
        << error;
    EXPECT_EQ(options.link, "/tmp/com");
    EXPECT_EQ(options.addresses, std::vector<int>{7});
    EXPECT_EQ(options.baud, 1200);
    EXPECT_TRUE(options.lineTiming);
    EXPECT_TRUE(options.wave);
    EXPECT_EQ(options.waveMin, 1);
    EXPECT_EQ(options.waveMax, 2.5);
    EXPECT_EQ(options.wavePeriodS, 3);
    ASSERT_EQ(options.faults.size(), 2u);
    EXPECT_EQ(options.faults[0], std::make_pair(SimFault::Late, 400));
    EXPECT_EQ(options.faults[1], std::make_pair(SimFault::Split, 5));
    EXPECT_EQ(options.preload, "a\r");
    EXPECT_TRUE(options.seedGiven);
    EXPECT_EQ(options.seed, 9u);
    EXPECT_FALSE(options.help);

    // A second parse in the same process starts afresh.
    CSimOptions again;
    ASSERT_TRUE(Parse({"--link", "y", "--temp", "-4"}, &again, &error)) << error;
    EXPECT_EQ(again.link, "y");
    EXPECT_EQ(again.temperature, -4);
    EXPECT_FALSE(again.wave);
}

TEST(SimCommandLine, HelpNeedsNoLink) {
    // A line without --link is refused in the table above, so the request for help has to be
    // honoured before that check counts.
    for (const char* help : {"--help", "-h"}) {
        CSimOptions options;
        std::string error;
        EXPECT_TRUE(Parse({help}, &options, &error)) << help << ": " << error;
        EXPECT_TRUE(options.help) << help;
    }
}

TEST(SimLifeCycle, HelpDocumentsEveryOptionControlLineAndFault) {
    CChildProcess process;
    ASSERT_TRUE(process.Start(qEnvironmentVariable("NORVAK_SIM"), {"--help"}));
    EXPECT_EQ(process.WaitForExit(WAIT_MS), 0);
    const QString help = process.Out();
    for (const char* word :
         {"--link",       "--address",      "--temp",         "--profile",
          "--baud",       "--line-timing",  "--fault",        "--preload",
          "--seed",       "fault NAME off", "fault off",      "hangup-reappear MS",
          "reappear",     "send TEXT",      "quit",           "silence",
          "garbage",      "no-bang",        "error",          "overlong",
          "split",        "late=",          "trickle",        "partial",
          "double",       "nulff",          "bit7[=N]",       "space",
          "colon",        "flood",          "counter",        "unsolicited",
          "hangup[=MS]",  "overlong[=N]",   "flood[=BPS]",    "late=MS",
          "ready <link>", "rx <command>",   "tx <bytes>",     "out <channel>",
          "temp <value>", "\\xHH",          "--address LIST", "@ADDRESS temp N",
          "echo",         "collision: "})
        EXPECT_TRUE(help.contains(word)) << word;
}

} // namespace
