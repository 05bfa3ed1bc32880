// The metrics file: its text, its atomic replacement, failing writes, and the start check.
#include "monitor/fakes.h"

#include "module/module.h"
#include "runtime/metrics.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool HasLine(const std::string& text, const std::string& line) {
    for (const std::string& l : Lines(text))
        if (l == line)
            return true;
    return false;
}

bool HasSeries(const std::string& text, const std::string& prefix) {
    for (const std::string& l : Lines(text))
        if (l.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// Files in `dir`, by name.
std::vector<std::string> DirEntries(const std::string& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

MonitorMetrics Running() {
    MonitorMetrics m;
    m.running = true;
    m.runStartSeconds = 1700000000;
    m.comPort = 1;
    m.baud = 9600;
    m.address = 1;
    m.device = "/tmp/com1";
    m.maxTemp = 40;
    m.minFreeDiskPct = 20;
    m.exchanges = {{0, 1}};
    return m;
}

MonitorMetrics AfterTick() {
    MonitorMetrics m = Running();
    m.haveRead = m.readOk = m.haveTemperature = true;
    m.temperature = 45;
    m.haveDiskQuery = m.diskQueryOk = m.haveFreeDisk = true;
    m.freeDiskPct = 35;
    m.haveTempAlarm = m.haveDiskAlarm = true;
    m.tempAlarm = 1;
    m.tempOutput = 1;
    m.exchanges = {{0, 3}};
    return m;
}

struct RenderCase {
    const char* name;
    std::function<void(MonitorMetrics&)> change;
    std::vector<std::string> lines;  // each present exactly
    std::vector<std::string> absent; // no line starts with any of these
};

const RenderCase RENDER_CASES[] = {
    {"a run just started: settings and start, nothing measured yet",
     [](MonitorMetrics& m) { m = Running(); },
     {
         "# HELP norvak_running 1 while a run is active, 0 after it stopped.",
         "# TYPE norvak_running gauge",
         "norvak_running{com=\"1\"} 1",
         "norvak_run_start_time_seconds{com=\"1\"} 1700000000",
         "norvak_monitor_info{com=\"1\",device=\"/tmp/com1\",baud=\"9600\",address=\"1\"} 1",
         "norvak_temperature_max_celsius{com=\"1\"} 40",
         "norvak_disk_free_min_ratio{com=\"1\"} 0.2",
         "norvak_output_state{com=\"1\",output=\"0\"} 0",
         "norvak_output_state{com=\"1\",output=\"1\"} 0",
         "# TYPE norvak_exchanges_total counter",
         "norvak_exchanges_total{com=\"1\",code=\"0\"} 1",
     },
     {"norvak_read_ok", "norvak_temperature_celsius", "norvak_disk_free_ratio", "norvak_alarm",
      "norvak_disk_query_ok", "# TYPE norvak_temperature_celsius"}},
    {"a good tick over the maximum",
     [](MonitorMetrics& m) { m = AfterTick(); },
     {
         "# TYPE norvak_temperature_celsius gauge",
         "norvak_temperature_celsius{com=\"1\"} 45",
         "norvak_read_ok{com=\"1\"} 1",
         "norvak_disk_query_ok{com=\"1\"} 1",
         "norvak_disk_free_ratio{com=\"1\"} 0.35",
         "norvak_alarm{com=\"1\",alarm=\"temperature\"} 1",
         "norvak_alarm{com=\"1\",alarm=\"disk\"} 0",
         "norvak_output_state{com=\"1\",output=\"0\"} 1",
         "norvak_exchanges_total{com=\"1\",code=\"0\"} 3",
     },
     {}},
    {"below zero is a reading like any other",
     [](MonitorMetrics& m) {
         m = AfterTick();
         m.temperature = -5;
     },
     {"norvak_temperature_celsius{com=\"1\"} -5"},
     {}},
    {"a failed read: last good temperature, read not ok, codes counted",
     [](MonitorMetrics& m) {
         m = AfterTick();
         m.readOk = false;
         m.exchanges = {{0, 3}, {6, 2}, {106, 1}};
     },
     {"norvak_read_ok{com=\"1\"} 0", "norvak_temperature_celsius{com=\"1\"} 45",
      "norvak_exchanges_total{com=\"1\",code=\"0\"} 3",
      "norvak_exchanges_total{com=\"1\",code=\"6\"} 2",
      "norvak_exchanges_total{com=\"1\",code=\"106\"} 1"},
     {}},
    {"ratios at the ends and limits past any reading",
     [](MonitorMetrics& m) {
         m = AfterTick();
         m.freeDiskPct = 100;
         m.minFreeDiskPct = 0;
         m.maxTemp = 4294967295u;
     },
     {"norvak_disk_free_ratio{com=\"1\"} 1", "norvak_disk_free_min_ratio{com=\"1\"} 0",
      "norvak_temperature_max_celsius{com=\"1\"} 4294967295"},
     {}},
    {"the run stopped",
     [](MonitorMetrics& m) {
         m = AfterTick();
         m.running = false;
     },
     {"norvak_running{com=\"1\"} 0", "norvak_temperature_celsius{com=\"1\"} 45"},
     {}},
    {"another COM port labels every series with it",
     [](MonitorMetrics& m) {
         m = AfterTick();
         m.comPort = 12;
     },
     {"norvak_running{com=\"12\"} 1", "norvak_temperature_celsius{com=\"12\"} 45",
      "norvak_exchanges_total{com=\"12\",code=\"0\"} 3"},
     {"norvak_running{com=\"1\"}"}},
    {"a device name with quotes, backslashes and a newline stays inside its label",
     [](MonitorMetrics& m) {
         m = Running();
         m.device = "/dev/a\"b\\c\nnorvak_running 7";
     },
     {"norvak_monitor_info{com=\"1\",device=\"/dev/a\\\"b\\\\c\\nnorvak_running 7\","
      "baud=\"9600\",address=\"1\"} 1"},
     {"norvak_running 7"}},
};

TEST(MetricsRender, Table) {
    for (const RenderCase& c : RENDER_CASES) {
        SCOPED_TRACE(c.name);
        MonitorMetrics m;
        c.change(m);
        const std::string text = MetricsRender(m);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        for (const std::string& line : c.lines)
            EXPECT_TRUE(HasLine(text, line)) << line << "\nin:\n" << text;
        for (const std::string& prefix : c.absent)
            EXPECT_FALSE(HasSeries(text, prefix)) << prefix << "\nin:\n" << text;
        // Every family has its HELP and TYPE, each once, before its samples.
        std::vector<std::string> typed;
        for (const std::string& line : Lines(text)) {
            if (line.rfind("# TYPE ", 0) == 0) {
                const std::string name = line.substr(7, line.find(' ', 7) - 7);
                EXPECT_EQ(std::count(typed.begin(), typed.end(), name), 0) << name;
                typed.push_back(name);
            } else if (line[0] != '#') {
                const std::string name = line.substr(0, line.find('{'));
                ASSERT_FALSE(typed.empty()) << line;
                EXPECT_EQ(name, typed.back()) << line;
            }
        }
    }
}

// Prometheus' own checker of the exposition format and its naming rules.
TEST(MetricsRender, PromtoolAcceptsEveryCase) {
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (promtool.isEmpty())
        GTEST_SKIP() << "promtool is not installed (package prometheus, see scripts/setup.sh)";
    for (const RenderCase& c : RENDER_CASES) {
        SCOPED_TRACE(c.name);
        MonitorMetrics m;
        c.change(m);
        QProcess check;
        check.setProcessChannelMode(QProcess::MergedChannels);
        check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
        ASSERT_TRUE(check.waitForStarted(10000));
        const std::string text = MetricsRender(m);
        check.write(text.data(), static_cast<qint64>(text.size()));
        check.closeWriteChannel();
        ASSERT_TRUE(check.waitForFinished(30000));
        EXPECT_EQ(check.exitCode(), 0) << check.readAll().toStdString() << "\nfor:\n" << text;
    }
}

TEST(MetricsEscapeLabel, Table) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"a\"b", "a\\\"b"},
        {"a\\b", "a\\\\b"},
        {"a\nb", "a\\nb"},
        {"tab\there", "tab?here"},
        {std::string("nul\0end", 7), "nul?end"},
        {"/dev/serial/by-id/usb-Gerät", "/dev/serial/by-id/usb-Gerät"},
        {"latin1 \xE4 byte", "latin1 ? byte"},
        {"cut \xE2\x82", "cut ??"},
        {"overlong \xC0\xAF", "overlong ??"},
        {"surrogate \xED\xA0\x80", "surrogate ???"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MetricsEscapeLabel(c.in), c.out) << c.in;
}

// A run's metrics file, kept by the writer over the recorder and the fake serial library.
class MetricsWriterTest : public MonitorFixture {
protected:
    void SetUp() override {
        MonitorFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        ModuleResetExchangeCounts();
        monitor.AddListener(writer);
    }
    void TearDown() override {
        MonitorFixture::TearDown();
        ModuleResetExchangeCounts();
    }
    // A run begun as a start does it, without its wait loop: connection open, outputs cleared.
    void BeginRun() {
        OpenConnection();
        monitor.m_rec.m_nTempAlarm = monitor.m_rec.m_nDiskAlarm = 0;
        monitor.Show();
        ASSERT_EQ(ModuleClearOutputs(), MODULE_OK);
        g_bMonitoring = 1;
        writer.OnRunStarted(monitor.m_rec);
    }
    std::string File() { return ReadFile(path); }

    QTemporaryDir dir;
    std::string path = dir.filePath(QStringLiteral("norvak.prom")).toStdString();
    std::vector<std::string> logged;
    CMetricsWriter writer{path, [this](bool failing, const std::string& text) {
                              logged.push_back((failing ? "failing: " : "back: ") + text);
                          }};
};

// What one tick meets: the module's answer to the read, the disk, and the output commands.
struct TickStep {
    const char* readReply = "!19";
    std::uint16_t readResult = 0;
    bool diskOk = true;
    std::uint64_t diskFree = 50;
    std::deque<std::uint16_t> setResults = {};
};

struct TickCase {
    const char* name;
    std::vector<TickStep> steps;
    std::vector<std::string> lines;
    std::vector<std::string> absent;
};

TEST_F(MetricsWriterTest, ContentAfterTicks) {
    const TickCase cases[] = {
        {"no tick yet",
         {},
         {"norvak_running{com=\"1\"} 1", "norvak_exchanges_total{com=\"1\",code=\"0\"} 1"},
         {"norvak_read_ok", "norvak_temperature_celsius", "norvak_alarm"}},
        {"a good reading under the maximum",
         {{}},
         {"norvak_temperature_celsius{com=\"1\"} 25", "norvak_read_ok{com=\"1\"} 1",
          "norvak_alarm{com=\"1\",alarm=\"temperature\"} 0",
          "norvak_disk_free_ratio{com=\"1\"} 0.5", "norvak_disk_query_ok{com=\"1\"} 1",
          "norvak_alarm{com=\"1\",alarm=\"disk\"} 0",
          "norvak_output_state{com=\"1\",output=\"0\"} 0",
          "norvak_exchanges_total{com=\"1\",code=\"0\"} 2"},
         {}},
        {"over the maximum and the disk at its minimum: both outputs on",
         {{.readReply = "!2D", .diskFree = 20}},
         {"norvak_temperature_celsius{com=\"1\"} 45",
          "norvak_alarm{com=\"1\",alarm=\"temperature\"} 1",
          "norvak_alarm{com=\"1\",alarm=\"disk\"} 1",
          "norvak_output_state{com=\"1\",output=\"0\"} 1",
          "norvak_output_state{com=\"1\",output=\"1\"} 1",
          "norvak_exchanges_total{com=\"1\",code=\"0\"} 4"},
         {}},
        {"a reading below zero",
         {{.readReply = "!-5"}},
         {"norvak_temperature_celsius{com=\"1\"} -5"},
         {}},
        {"a silent module after a good reading: the last good one stays",
         {{.readReply = "!1E"}, {.readResult = 6}},
         {"norvak_temperature_celsius{com=\"1\"} 30", "norvak_read_ok{com=\"1\"} 0",
          "norvak_alarm{com=\"1\",alarm=\"temperature\"} 1",
          "norvak_exchanges_total{com=\"1\",code=\"6\"} 1"},
         {"norvak_temperature_celsius{com=\"1\"} 9999"}},
        {"a silent module from the start: no temperature at all",
         {{.readResult = 6}},
         {"norvak_read_ok{com=\"1\"} 0"},
         {"norvak_temperature_celsius"}},
        {"a refused read",
         {{.readReply = "?01"}},
         {"norvak_read_ok{com=\"1\"} 0", "norvak_exchanges_total{com=\"1\",code=\"106\"} 1"},
         {"norvak_temperature_celsius"}},
        {"an output command not acknowledged: the output shows what the module took",
         {{.readReply = "!2D", .setResults = {106}}},
         {"norvak_alarm{com=\"1\",alarm=\"temperature\"} 1",
          "norvak_output_state{com=\"1\",output=\"0\"} 0",
          "norvak_exchanges_total{com=\"1\",code=\"106\"} 1"},
         {}},
        {"a disk that cannot be measured",
         {{.diskOk = false}},
         {"norvak_disk_query_ok{com=\"1\"} 0", "norvak_alarm{com=\"1\",alarm=\"disk\"} 1"},
         {"norvak_disk_free_ratio"}},
        {"a disk query failing after a good one keeps the last share",
         {{.diskFree = 70}, {.diskOk = false}},
         {"norvak_disk_free_ratio{com=\"1\"} 0.7", "norvak_disk_query_ok{com=\"1\"} 0"},
         {}},
    };
    for (const TickCase& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleResetExchangeCounts();
        // The start pauses 500 ms before its timer, so tick k comes at t0 + 500 + 1000 k;
        // step k is put in place just before it, and the file is read after the last one.
        const std::uint64_t t0 = wnd.now;
        std::uint64_t at = t0 + 1000;
        for (const TickStep& step : c.steps) {
            wnd.ActionAt(at, [this, step] {
                uart.readReply = step.readReply;
                uart.readResult = step.readResult;
                uart.setResults = step.setResults;
                wnd.diskOk = step.diskOk;
                wnd.diskFree = step.diskFree;
            });
            at += 1000;
        }
        std::string text;
        wnd.ActionAt(at, [&] { text = File(); });
        wnd.ClickAt(at + 100, IDC_ACTIVE);

        wnd.Click(IDC_ACTIVE);

        for (const std::string& line : c.lines)
            EXPECT_TRUE(HasLine(text, line)) << line << "\nin:\n" << text;
        for (const std::string& prefix : c.absent)
            EXPECT_FALSE(HasSeries(text, prefix)) << prefix << "\nin:\n" << text;
        EXPECT_TRUE(logged.empty());
    }
}

// The whole run through the start button: written at the start, after each tick, and once
// more when the run has stopped; the clear command is counted with the rest.
TEST_F(MetricsWriterTest, ARunFromStartToStop) {
    uart.readReplies = {"!2D"};
    std::vector<std::string> seen;
    wnd.ActionAt(1000, [&] { seen.push_back(File()); });
    wnd.ClickAt(2550, IDC_ACTIVE);
    const auto before = static_cast<std::int64_t>(std::time(nullptr));

    wnd.Click(IDC_ACTIVE);

    const auto after = static_cast<std::int64_t>(std::time(nullptr));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(HasLine(seen[0], "norvak_running{com=\"1\"} 1")) << seen[0];
    EXPECT_FALSE(HasSeries(seen[0], "norvak_read_ok")) << seen[0];
    const std::string text = File();
    EXPECT_TRUE(HasLine(text, "norvak_running{com=\"1\"} 0")) << text;
    EXPECT_TRUE(HasLine(text, "norvak_temperature_celsius{com=\"1\"} 25")) << text;
    // clear, read 45, output 0 on, read 25, output 0 off
    EXPECT_TRUE(HasLine(text, "norvak_exchanges_total{com=\"1\",code=\"0\"} 5")) << text;
    EXPECT_GE(writer.Metrics().runStartSeconds, before);
    EXPECT_LE(writer.Metrics().runStartSeconds, after);
    EXPECT_TRUE(HasLine(text, "norvak_run_start_time_seconds{com=\"1\"} " +
                                  std::to_string(writer.Metrics().runStartSeconds)));
    EXPECT_EQ(DirEntries(dir.path().toStdString()), std::vector<std::string>{"norvak.prom"});
}

// A write that fails does not stop the ticks; the log hears of it once when it begins and once
// when it ends, and the last good file stays whole meanwhile.
TEST_F(MetricsWriterTest, FailingWritesAreLoggedOnceAtEachEnd) {
    struct Case {
        const char* name;
        std::function<void()> breakIt;
        std::function<void()> mendIt;
        bool oldFileStays;
    };
    const Case cases[] = {
        {"a directory in the way of the temporary file",
         [this] { fs::create_directory(MetricsTempPath(path)); },
         [this] { fs::remove(MetricsTempPath(path)); }, true},
        {"the directory gone", [this] { fs::remove_all(dir.path().toStdString()); },
         [this] { fs::create_directory(dir.path().toStdString()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logged.clear();
        BeginRun();
        monitor.OnTimer(MONITOR_TIMER_ID);
        const std::string good = File();
        ASSERT_TRUE(HasLine(good, "norvak_temperature_celsius{com=\"1\"} 25"));

        c.breakIt();
        uart.readReply = "!2D";
        for (int tick = 0; tick < 3; ++tick) {
            log.clear();
            monitor.OnTimer(MONITOR_TIMER_ID);
            EXPECT_EQ(UartCalls(log).front(), "uart exchange ~0175") << "the tick went on";
        }
        EXPECT_TRUE(writer.Failing());
        EXPECT_EQ(monitor.m_rec.m_nTempAlarm, 1u) << "the alarm went out regardless";
        if (c.oldFileStays) {
            EXPECT_EQ(File(), good);
        }
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].rfind("failing: metrics file " + path + " cannot be written: ", 0), 0u)
            << logged[0];

        c.mendIt();
        monitor.OnTimer(MONITOR_TIMER_ID);
        monitor.OnTimer(MONITOR_TIMER_ID);
        EXPECT_FALSE(writer.Failing());
        EXPECT_TRUE(HasLine(File(), "norvak_temperature_celsius{com=\"1\"} 45"));
        const std::vector<std::string> expected = {logged[0], "back: metrics file " + path +
                                                                  " is written again"};
        EXPECT_EQ(logged, expected);
        EXPECT_EQ(DirEntries(dir.path().toStdString()), std::vector<std::string>{"norvak.prom"});
        g_bMonitoring = 0;
        ModuleClose();
        uart.readReply = "!19";
    }
}

TEST(MetricsWriteFile, TheTemporaryFileIsBesideTheTargetAndNotReadAsMetrics) {
    const std::string tmp = MetricsTempPath("/var/lib/node-exporter/norvak.prom");
    EXPECT_EQ(fs::path(tmp).parent_path(), fs::path("/var/lib/node-exporter"));
    EXPECT_NE(fs::path(tmp).extension(), ".prom");
}

// A reader that opens the file again and again while it is replaced sees either version
// whole, never a mixture or a part; nothing is left beside it afterwards.
TEST(MetricsWriteFile, AReaderNeverSeesAPartialFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("norvak.prom")).toStdString();
    // Large enough that a write in place would take many system calls.
    const std::string a = "# a\n" + std::string(std::size_t{256} * 1024, 'a') + "\n";
    const std::string b = "# b\n" + std::string(std::size_t{300} * 1024, 'b') + "\n";
    std::string error;
    ASSERT_TRUE(MetricsWriteFile(path, a, error)) << error;

    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done) {
            const std::string seen = ReadFile(path);
            if (seen != a && seen != b)
                ++torn;
            ++reads;
        }
    });
    constexpr int WRITES = 400;
    int failed = 0;
    for (int i = 0; i < WRITES; ++i)
        if (!MetricsWriteFile(path, i % 2 == 0 ? b : a, error))
            ++failed;
    // The reader must have looked at least once while writes were going on.
    while (reads < 2)
        std::this_thread::yield();
    done = true;
    reader.join();

    EXPECT_EQ(failed, 0) << error;
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_EQ(ReadFile(path), a);
    EXPECT_EQ(DirEntries(dir.path().toStdString()), std::vector<std::string>{"norvak.prom"});
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u) << "node exporter runs as another user";
}

// A link planted at the temporary name is replaced, never written through.
TEST(MetricsWriteFile, ALinkAtTheTemporaryNameIsNotFollowed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("norvak.prom")).toStdString();
    const std::string victim = dir.filePath(QStringLiteral("victim")).toStdString();
    std::ofstream(victim) << "keep\n";
    fs::create_symlink(victim, MetricsTempPath(path));

    std::string error;
    ASSERT_TRUE(MetricsWriteFile(path, "norvak_running 1\n", error)) << error;

    EXPECT_EQ(ReadFile(victim), "keep\n");
    EXPECT_EQ(ReadFile(path), "norvak_running 1\n");
    EXPECT_FALSE(fs::is_symlink(path));
}

TEST(MetricsCheckPath, Table) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string base = dir.path().toStdString();
    fs::create_directory(base + "/sub");
    std::ofstream(base + "/plain") << "x";
    fs::create_directory(base + "/locked");
    fs::permissions(base + "/locked", fs::perms::owner_read | fs::perms::owner_exec);
    struct Case {
        std::string path;
        bool ok;
        std::string reason;
    };
    std::vector<Case> cases = {
        {base + "/norvak.prom", true, ""},
        {base + "/sub/norvak.prom", true, ""},
        {base + "/missing/norvak.prom", false,
         "cannot use the directory " + base + "/missing: No such file or directory"},
        {base + "/sub", false, base + "/sub is a directory"},
        {base + "/plain/norvak.prom", false, base + "/plain is not a directory"},
        {"", false, "the path is empty"},
    };
    // Root writes into any directory; the programs' tests cover it as another user.
    if (::geteuid() != 0)
        cases.push_back({base + "/locked/norvak.prom", false,
                         "cannot create files in " + base + "/locked: Permission denied"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_EQ(MetricsCheckPath(c.path, error), c.ok);
        EXPECT_EQ(error, c.reason);
    }
    EXPECT_FALSE(fs::exists(base + "/norvak.prom")) << "the check leaves nothing behind";
    EXPECT_EQ(DirEntries(base + "/sub"), std::vector<std::string>{});
    fs::permissions(base + "/locked", fs::perms::owner_all);
}

} // namespace
