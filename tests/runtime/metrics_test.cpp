// The metrics file: its text, its atomic replacement, failing writes, and the start check.
#include "common/metricssample.h"
#include "dialog/fakes.h"
#include "pathcases.h"
#include "writegate.h"

#include "module/module.h"
#include "runtime/metrics.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <cstring>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Binary mode keeps line ends as they are on disk. A file that cannot be opened gives an empty
// string, so a missing file shows up in the tests as missing lines or unequal text.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// getline drops the newline, and a newline at the very end adds no empty last line; an empty line
// inside the text comes out as an empty string.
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

// Matches by the start of the line, so norvak_alarm in a list of absent series also rules out
// norvak_alarm_pending. A prefix with the value, as in norvak_running 7, rules out just that
// sample.
bool HasSeries(const std::string& text, const std::string& prefix) {
    for (const std::string& l : Lines(text))
        if (l.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// Files in `dir`, by name, sorted.
std::vector<std::string> DirEntries(const std::string& dir) {
    // directory_iterator promises no order, hence the sort; tests compare with a sorted list.
    // Hidden names are included, so a temporary file left behind under any name would show.
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct RenderCase {
    const char* name;
    std::function<void(MonitorMetrics&)> change;
    std::vector<std::string> lines;  // each present exactly
    std::vector<std::string> absent; // no line starts with any of these
};

// Used twice, for the exact lines and for promtool, so a case added here goes through both. Shares
// held as whole percent come out as ratios: a freeDiskPct of 100 is written as 1. A value not
// measured yet has no series and no TYPE line, rather than a 0 that would read as a measurement.
const RenderCase RENDER_CASES[] = {
    {"a run just started: settings and start, nothing measured yet",
     [](MonitorMetrics& m) { m = MetricsSampleRunning(); },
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
     [](MonitorMetrics& m) { m = MetricsSampleAfterTick(); },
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
    {"a condition waiting out its delay",
     [](MonitorMetrics& m) {
         m = MetricsSampleAfterTick();
         m.tempAlarm = 0;
         m.tempPending = true;
     },
     {
         "# TYPE norvak_alarm_pending gauge",
         "norvak_alarm{com=\"1\",alarm=\"temperature\"} 0",
         "norvak_alarm_pending{com=\"1\",alarm=\"temperature\"} 1",
         "norvak_alarm_pending{com=\"1\",alarm=\"disk\"} 0",
     },
     {}},
    {"below zero is a reading like any other",
     [](MonitorMetrics& m) {
         m = MetricsSampleAfterTick();
         m.temperature = -5;
     },
     {"norvak_temperature_celsius{com=\"1\"} -5"},
     {}},
    {"a failed read: last good temperature, read not ok, codes counted",
     [](MonitorMetrics& m) {
         m = MetricsSampleAfterTick();
         // The temperature stays at the sample's 45: readOk alone says that it is old, and the
         // series keeps its last good value.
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
         m = MetricsSampleAfterTick();
         m.freeDiskPct = 100;
         m.minFreeDiskPct = 0;
         // The highest 32-bit value has to come out in full digits, neither negative nor shortened
         // to an exponent.
         m.maxTemp = 4294967295u;
     },
     {"norvak_disk_free_ratio{com=\"1\"} 1", "norvak_disk_free_min_ratio{com=\"1\"} 0",
      "norvak_temperature_max_celsius{com=\"1\"} 4294967295"},
     {}},
    {"the run stopped",
     [](MonitorMetrics& m) {
         m = MetricsSampleAfterTick();
         m.running = false;
     },
     {"norvak_running{com=\"1\"} 0", "norvak_temperature_celsius{com=\"1\"} 45"},
     {}},
    {"another COM port labels every series with it",
     [](MonitorMetrics& m) {
         m = MetricsSampleAfterTick();
         m.comPort = 12;
     },
     {"norvak_running{com=\"12\"} 1", "norvak_temperature_celsius{com=\"12\"} 45",
      "norvak_exchanges_total{com=\"12\",code=\"0\"} 3"},
     {"norvak_running{com=\"1\"}"}},
    {"a device name with quotes, backslashes and a newline stays inside its label",
     [](MonitorMetrics& m) {
         m = MetricsSampleRunning();
         // Written raw, the newline would end the label and start a line that reads as a sample of
         // norvak_running with the value 7. Escaped as a backslash and an n, it stays inside the
         // quotes, and the absent entry checks that no such line exists.
         m.device = "/dev/a\"b\\c\nnorvak_running 7";
     },
     {"norvak_monitor_info{com=\"1\",device=\"/dev/a\\\"b\\\\c\\nnorvak_running 7\","
      "baud=\"9600\",address=\"1\"} 1"},
     {"norvak_running 7"}},
};

// Every family has its HELP and TYPE, each once, before its samples, which come together.
void ExpectFamiliesWhole(const std::string& text) {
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

// Prometheus' own checker of the exposition format and its naming rules; empty when it
// accepts `text` or is not installed (`*skipped` then set).
std::string PromtoolComplaint(const std::string& text, bool* skipped) {
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    *skipped = promtool.isEmpty();
    if (*skipped)
        return {};
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    if (!check.waitForStarted(10000))
        return "promtool did not start";
    check.write(text.data(), static_cast<qint64>(text.size()));
    check.closeWriteChannel();
    if (!check.waitForFinished(30000))
        return "promtool did not finish";
    return check.exitCode() == 0 ? std::string() : check.readAll().toStdString();
}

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
        ExpectFamiliesWhole(text);
    }
}

TEST(MetricsRender, PromtoolAcceptsEveryCase) {
    for (const RenderCase& c : RENDER_CASES) {
        SCOPED_TRACE(c.name);
        MonitorMetrics m;
        c.change(m);
        bool skipped = false;
        const std::string text = MetricsRender(m);
        EXPECT_EQ(PromtoolComplaint(text, &skipped), "") << "for:\n" << text;
        if (skipped)
            GTEST_SKIP() << "promtool is not installed (package prometheus, see scripts/setup.sh)";
    }
}

// Several modules on one line: each series tells its module by address, every family stays
// whole, and a module that does not answer shows; one module renders as alone.
TEST(MetricsRenderLine, SeveralModulesAreToldApartByAddress) {
    std::vector<MonitorMetrics> modules(2);
    for (std::size_t i = 0; i < modules.size(); ++i) {
        MonitorMetrics& m = modules[i];
        m.running = true;
        m.comPort = 3;
        m.address = i == 0 ? 5 : 7;
        m.device = "/dev/ttyUSB0";
        m.maxTemp = 40;
        m.minFreeDiskPct = 20;
        m.haveRead = true;
        m.readOk = i == 0;
        m.haveTemperature = i == 0;
        m.temperature = 45;
        m.haveTempAlarm = true;
        m.tempAlarm = 1;
        m.tempOutput = 1;
        m.answering = i == 0;
        m.exchanges = {{MODULE_OK, 3}};
        m.haveDiskQuery = true;
        m.diskQueryOk = true;
        m.haveFreeDisk = true;
        m.freeDiskPct = 50;
    }
    modules[0].name = "Kiln \"2\"";
    const std::string text = MetricsRenderLine(modules, 2.5);
    for (const char* line : {
             "norvak_monitor_info{com=\"3\",device=\"/dev/ttyUSB0\",baud=\"0\",address=\"5\","
             "name=\"Kiln \\\"2\\\"\"} 1",
             "norvak_monitor_info{com=\"3\",device=\"/dev/ttyUSB0\",baud=\"0\",address=\"7\"} 1",
             "norvak_module_up{com=\"3\",address=\"5\"} 1",
             "norvak_module_up{com=\"3\",address=\"7\"} 0",
             "norvak_temperature_celsius{com=\"3\",address=\"5\"} 45",
             "norvak_read_ok{com=\"3\",address=\"7\"} 0",
             "norvak_alarm{com=\"3\",address=\"7\",alarm=\"temperature\"} 1",
             "norvak_output_state{com=\"3\",address=\"5\",output=\"0\"} 1",
             "norvak_exchanges_total{com=\"3\",address=\"7\",code=\"0\"} 3",
             "norvak_line_period_seconds{com=\"3\"} 2.5",
             // The drive is the PC's: once for the line.
             "norvak_disk_free_ratio{com=\"3\"} 0.5",
             "norvak_disk_query_ok{com=\"3\"} 1",
         })
        EXPECT_TRUE(HasLine(text, line)) << line << "\nin:\n" << text;
    EXPECT_FALSE(HasSeries(text, "norvak_temperature_celsius{com=\"3\",address=\"7\"}"))
        << "no reading of module 7 yet";
    EXPECT_FALSE(HasSeries(text, "norvak_disk_free_ratio{com=\"3\",address="));
    ExpectFamiliesWhole(text);
    bool skipped = false;
    EXPECT_EQ(PromtoolComplaint(text, &skipped), "") << "for:\n" << text;

    EXPECT_EQ(MetricsRenderLine({modules[0]}, 1.0), MetricsRender(modules[0]));
}

TEST(MetricsEscapeLabel, Table) {
    struct Case {
        // A std::string rather than a character pointer, since the row with the NUL byte needs its
        // length given: 3 + 1 + 3 = 7. A pointer would end at the NUL.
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
        monitor.AddListener(writer);
    }
    void TearDown() override { MonitorFixture::TearDown(); }
    // A run begun as a start does it, without its wait loop: connection open, outputs cleared.
    void BeginRun() {
        OpenConnection();
        monitor.m_rec.m_nTempAlarm = monitor.m_rec.m_nDiskAlarm = 0;
        monitor.Show();
        ASSERT_EQ(ModuleClearOutputs(), MODULE_OK);
        g_bMonitoring = 1;
        writer.OnRunStarted(monitor.m_rec);
    }
    // The file once the writer's thread has written the last tick.
    std::string File() {
        EXPECT_TRUE(writer.Flush(WRITE_WAIT_MS));
        return ReadFile(path);
    }

    static constexpr int WRITE_WAIT_MS = 5000;
    QTemporaryDir dir;
    std::string path = dir.filePath(QStringLiteral("norvak.prom")).toStdString();
    std::vector<std::string> logged;
    // Open unless a test closes it.
    std::shared_ptr<CWriteGate> gate = std::make_shared<CWriteGate>();
    CMetricsWriter writer{path,
                          [this](bool failing, const std::string& text) {
                              logged.push_back((failing ? "failing: " : "back: ") + text);
                          },
                          [gate = gate, path = path](const std::string& text, std::string& error) {
                              gate->Pass(text);
                              return MetricsWriteFile(path, text, error);
                          }};
};

// What one tick meets: the module's answer to the read, the disk, and the output commands.
struct TickStep {
    // The defaults describe a quiet tick: !19 is 1 * 16 + 9 = 25, under the maximum of 40, and 50
    // is over the minimum share of 20. A case names only what differs, and {} stands for a tick
    // with nothing to report.
    const char* readReply = "!19";
    std::uint16_t readResult = 0;
    bool diskOk = true;
    std::uint64_t diskFree = 50;
    std::deque<std::uint16_t> setResults = {};
};

struct TickCase {
    const char* name;
    // One entry per tick. The lines are looked up in the file as it stands after the last of them,
    // before the run is stopped.
    std::vector<TickStep> steps;
    std::vector<std::string> lines;
    std::vector<std::string> absent;
};

TEST_F(MetricsWriterTest, ContentAfterTicks) {
    // The counts by code begin anew with each run. The start's clear command is the first exchange
    // with code 0: one quiet tick adds its read and makes 2, and a tick that also switches both
    // outputs on makes 4. A refused read counts under 106, although the exchange with the serial
    // library itself went through. The 9999 shown in the window for a failed read must not reach
    // the file.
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
        // The start pauses 500 ms before its timer, so tick k comes at t0 + 500 + 1000 k;
        // step k is put in place just before it, and the file is read after the last one.
        const std::uint64_t t0 = wnd.now;
        // With two steps, the first is placed at 1000 for the tick at 1500 and the second at 2000
        // for the tick at 2500; the file is read at 3000 and the run stopped at 3100, before a
        // third tick at 3500. With none, reading at 1000 and stopping at 1100 come before the
        // first tick. Times count from t0, as the fake clock runs on from case to case.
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
        // Read while the run is still on: after the stop the file is written once more and
        // norvak_running is 0.
        wnd.ActionAt(at, [&] { text = File(); });
        wnd.ClickAt(at + 100, IDC_ACTIVE);

        // This click starts the run and comes back when the click queued above has stopped it, so
        // whatever is to happen in between has to be queued before.
        wnd.Click(IDC_ACTIVE);

        for (const std::string& line : c.lines)
            EXPECT_TRUE(HasLine(text, line)) << line << "\nin:\n" << text;
        for (const std::string& prefix : c.absent)
            EXPECT_FALSE(HasSeries(text, prefix)) << prefix << "\nin:\n" << text;
        EXPECT_TRUE(logged.empty());
    }
}

// With an on-delay the alarm series shows the decided alarm, and the pending one the wait.
TEST_F(MetricsWriterTest, APendingConditionShowsBesideTheDecidedAlarm) {
    // With this delay the tick at 1500 finds 45 degrees but only notes the condition as pending,
    // and the tick at 2500 turns it into the alarm. The file is read 100 ms after each.
    monitor.m_rules = {.onDelay = 1};
    uart.readReply = "!2D"; // 45 C
    std::vector<std::string> seen;
    wnd.ActionAt(1600, [&] { seen.push_back(File()); });
    wnd.ActionAt(2600, [&] { seen.push_back(File()); });
    wnd.ClickAt(2650, IDC_ACTIVE);

    wnd.Click(IDC_ACTIVE);

    ASSERT_EQ(seen.size(), 2u);
    for (const char* line : {"norvak_alarm{com=\"1\",alarm=\"temperature\"} 0",
                             "norvak_alarm_pending{com=\"1\",alarm=\"temperature\"} 1",
                             "norvak_output_state{com=\"1\",output=\"0\"} 0"})
        EXPECT_TRUE(HasLine(seen[0], line)) << line << "\nin:\n" << seen[0];
    for (const char* line : {"norvak_alarm{com=\"1\",alarm=\"temperature\"} 1",
                             "norvak_alarm_pending{com=\"1\",alarm=\"temperature\"} 0",
                             "norvak_output_state{com=\"1\",output=\"0\"} 1",
                             "norvak_alarm_pending{com=\"1\",alarm=\"disk\"} 0"})
        EXPECT_TRUE(HasLine(seen[1], line)) << line << "\nin:\n" << seen[1];
}

// The whole run through the start button: written at the start, after each tick, and once
// more when the run has stopped; the clear command is counted with the rest.
TEST_F(MetricsWriterTest, ARunFromStartToStop) {
    // Replies in this list are used first; then the fixture's usual reply of 25 degrees takes over
    // for the second tick.
    uart.readReplies = {"!2D"};
    std::vector<std::string> seen;
    wnd.ActionAt(1000, [&] { seen.push_back(File()); });
    // 50 ms after the second tick at 2500, so the run has exactly two.
    wnd.ClickAt(2550, IDC_ACTIVE);
    // The writer takes the start time from the real clock, not from the window's fake one, so it
    // can only be held between two readings around the run.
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
// when it ends; what stood in the way of the file is left as it was.
TEST_F(MetricsWriterTest, FailingWritesAreLoggedOnceAtEachEnd) {
    struct Case {
        const char* name;
        std::function<void()> breakIt;
        std::function<bool()> untouched;
        std::function<void()> mendIt;
    };
    const std::string base = dir.path().toStdString();
    std::vector<Case> cases = {
        {"the file swapped for a directory",
         [this] {
             fs::remove(path);
             fs::create_directory(path);
         },
         [this] { return fs::is_directory(fs::symlink_status(path)) && fs::is_empty(path); },
         [this] { fs::remove(path); }},
        {"the directory gone", [base] { fs::remove_all(base); },
         [base] { return !fs::exists(base); }, [base] { fs::create_directory(base); }},
    };
#ifndef _WIN32
    // A file size limit fails the data's write as a full disk does (EFBIG for ENOSPC); the
    // rename must not follow it with an empty or cut file.
    std::string lastGood;
    rlimit unlimited{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    cases.push_back({"the disk full",
                     [&] {
                         lastGood = File();
                         std::signal(SIGXFSZ, SIG_IGN);
                         const rlimit full{100, unlimited.rlim_max};
                         ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
                     },
                     [&] { return File() == lastGood; },
                     [&] {
                         ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &unlimited), 0);
                         std::signal(SIGXFSZ, SIG_DFL);
                     }});
    // Opening a FIFO to write would wait for a reader: the tick would hang.
    cases.push_back({"the file swapped for a FIFO",
                     [this] {
                         fs::remove(path);
                         ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
                     },
                     [this] { return fs::is_fifo(fs::symlink_status(path)); },
                     [this] { fs::remove(path); }});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logged.clear();
        BeginRun();
        monitor.OnTimer(MONITOR_TIMER_ID);
        ASSERT_TRUE(HasLine(File(), "norvak_temperature_celsius{com=\"1\"} 25"));

        c.breakIt();
        uart.readReply = "!2D";
        for (int tick = 0; tick < 3; ++tick) {
            log.clear();
            monitor.OnTimer(MONITOR_TIMER_ID);
            EXPECT_EQ(UartCalls(log).front(), "uart exchange ~0175") << "the tick went on";
        }
        EXPECT_TRUE(writer.Flush(WRITE_WAIT_MS));
        EXPECT_TRUE(writer.Failing());
        EXPECT_EQ(monitor.m_rec.m_nTempAlarm, 1u) << "the alarm went out regardless";
        EXPECT_TRUE(c.untouched());
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].rfind("failing: metrics file " + path + " cannot be written: ", 0), 0u)
            << logged[0];

        c.mendIt();
        monitor.OnTimer(MONITOR_TIMER_ID);
        monitor.OnTimer(MONITOR_TIMER_ID);
        EXPECT_TRUE(writer.Flush(WRITE_WAIT_MS));
        EXPECT_FALSE(writer.Failing());
        EXPECT_TRUE(HasLine(File(), "norvak_temperature_celsius{com=\"1\"} 45"));
        const std::vector<std::string> expected = {logged[0], "back: metrics file " + path +
                                                                  " is written again"};
        EXPECT_EQ(logged, expected);
        EXPECT_EQ(DirEntries(base), std::vector<std::string>{"norvak.prom"});
        g_bMonitoring = 0;
        ModuleClose();
        uart.readReply = "!19";
    }
}

// A write that does not return (a frozen or hung file system) holds up no tick: the readings
// and the output commands go on, and once it returns the file shows the latest tick; the ticks
// between are never written.
TEST_F(MetricsWriterTest, AStuckWriteHoldsUpNoTick) {
    BeginRun();
    ASSERT_TRUE(writer.Flush(WRITE_WAIT_MS));
    const std::size_t written = gate->Passed().size();
    gate->Close();
    monitor.OnTimer(MONITOR_TIMER_ID);
    ASSERT_TRUE(gate->WaitForWaiting(WRITE_WAIT_MS)) << "the tick's write waits at the gate";

    uart.readReply = "!2D";
    for (int tick = 0; tick < 3; ++tick) {
        log.clear();
        monitor.OnTimer(MONITOR_TIMER_ID);
        EXPECT_EQ(UartCalls(log).front(), "uart exchange ~0175") << "the tick went on";
    }
    EXPECT_EQ(monitor.m_rec.m_nTempAlarm, 1u) << "output 0 went on";

    gate->Open();
    const std::string text = File();
    EXPECT_EQ(gate->OnOwner(), 0) << "a write ran on the monitor's thread";
    EXPECT_EQ(gate->Passed().size(), written + 2) << "the stuck write and the latest only";
    EXPECT_TRUE(HasLine(text, "norvak_temperature_celsius{com=\"1\"} 45")) << text;
    EXPECT_TRUE(HasLine(text, "norvak_output_state{com=\"1\",output=\"0\"} 1")) << text;
    EXPECT_TRUE(logged.empty());
}

// A reader that opens the file again and again while it is replaced sees either version
// whole, never a mixture, a part or no file. The writer goes on until enough reads began
// while a write was under way and saw the file change, so the test cannot pass without reads
// overlapping the writes; nothing is left beside the file afterwards.
TEST(MetricsWriteFile, AReaderNeverSeesAPartialFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("norvak.prom")).toStdString();
    // Large enough that a write in place would take many system calls; the lengths differ,
    // so a file cut short or mixed shows.
    const std::string a = "# a\n" + std::string(std::size_t{256} * 1024, 'a') + "\n";
    const std::string b = "# b\n" + std::string(std::size_t{300} * 1024, 'b') + "\n";
    std::string error;
    ASSERT_TRUE(MetricsWriteFile(path, a, error)) << error;

    constexpr int ENOUGH = 50;
    constexpr int MAX_WRITES = 20000;
    std::atomic<int> writing{0}; // the number of the write under way, 0 between writes
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> overlapped{0}; // reads that began while a write was under way
    std::atomic<int> changes{0};    // reads that saw another version than the read before
    std::atomic<int> torn{0};
    std::atomic<int> unopened{0};
    std::thread reader([&] {
        std::string last = a;
        while (!done) {
            const bool during = writing != 0;
            std::string seen;
            {
                // Closed before the pause below: on Windows an open reader keeps every
                // replace out.
                std::ifstream in(path, std::ios::binary);
                if (!in) {
                    ++unopened;
                    continue;
                }
                std::ostringstream text;
                text << in.rdbuf();
                seen = text.str();
            }
            ++reads;
            if (during)
                ++overlapped;
            if (seen != a && seen != b) {
                ++torn;
            } else if (seen != last) {
                ++changes;
                last = seen;
            }
#ifdef _WIN32
            // Windows does not replace a file while it is open: reads back to back would keep
            // every write out. A scrape reads now and then.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
#endif
        }
    });
    int writes = 0;
    int failed = 0;
    std::string lastError;
    const std::string* lastWritten = &a;
    while (writes < MAX_WRITES && (overlapped < ENOUGH || changes < ENOUGH)) {
        ++writes;
        writing = writes;
        const std::string& text = writes % 2 == 1 ? b : a;
        if (MetricsWriteFile(path, text, error)) {
            lastWritten = &text;
        } else {
            ++failed;
            lastError = error;
        }
        writing = 0;
    }
    done = true;
    reader.join();

    const std::string figures = std::to_string(reads) + " reads (" + std::to_string(unopened) +
                                " could not open it) in " + std::to_string(writes) + " writes (" +
                                std::to_string(failed) + " failed)";
    EXPECT_GE(overlapped, ENOUGH) << figures;
    EXPECT_GE(changes, ENOUGH) << figures;
    EXPECT_EQ(torn, 0) << figures;
#ifdef _WIN32
    // A write that meets a read cannot replace the file (tried again for a few milliseconds,
    // then it fails for this tick), and for a moment after its rename the new file is still
    // open in the writer, so a read fails to open it. Neither ever shows part of a file.
    std::printf("%s; the last failure: %s\n", figures.c_str(), lastError.c_str());
#else
    EXPECT_EQ(failed, 0) << figures << "; the last: " << lastError;
    EXPECT_EQ(unopened, 0) << figures;
#endif
    EXPECT_TRUE(ReadFile(path) == *lastWritten) << "the last write is what stays";
    EXPECT_EQ(DirEntries(dir.path().toStdString()), std::vector<std::string>{"norvak.prom"});
}

TEST(MetricsCheckPath, Table) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string base = dir.path().toStdString();
    fs::create_directory(base + "/sub");
    std::ofstream(base + "/plain") << "x";
    fs::create_directory(base + "/locked");
    // Reading and entering are allowed but not writing, so a file cannot be created inside.
    fs::permissions(base + "/locked", fs::perms::owner_read | fs::perms::owner_exec);
    struct Case {
        std::string path;
        bool ok;
        std::string reason;
    };
    std::vector<Case> cases = {
        {base + "/norvak.prom", true, ""},
        {base + "/sub/norvak.prom", true, ""},
        {base + "/sub", false, base + "/sub is a directory"},
        {"", false, "the path is empty"},
    };
#ifndef _WIN32
    // The system's own wording of the errors.
    cases.push_back({base + "/missing/norvak.prom", false,
                     "cannot use the directory " + base + "/missing: No such file or directory"});
    cases.push_back({base + "/plain/norvak.prom", false, base + "/plain is not a directory"});
    // Root writes into any directory; the programs' tests cover it as another user.
    if (::geteuid() != 0)
        cases.push_back({base + "/locked/norvak.prom", false,
                         "cannot create files in " + base + "/locked: Permission denied"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_EQ(MetricsCheckPath(c.path, error), c.ok);
        EXPECT_EQ(error, c.reason);
    }
    EXPECT_FALSE(fs::exists(base + "/norvak.prom")) << "the check leaves nothing behind";
    EXPECT_EQ(DirEntries(base + "/sub"), std::vector<std::string>{});
    // Gives the folder its full rights back before QTemporaryDir removes the tree.
    fs::permissions(base + "/locked", fs::perms::owner_all);
}

// The start removes nothing beside the path: a name of the temporary file's form may be the
// user's own (a backup, a reference copy), and nothing can prove a file a leftover of ours.
TEST(MetricsCheckPath, LeavesEveryFileBesideThePath) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string base = dir.path().toStdString();
    const std::string path = base + "/norvak.prom";
    std::vector<std::string> names = {"norvak.prom",        "norvak.prom.backup",
                                      "norvak.prom.Golden", "norvak.prom.AbCdEf",
                                      "norvak.prom.zzzzzz", "other.prom.AbCdEf"};
    for (const std::string& name : names)
        std::ofstream(base + "/" + name, std::ios::binary) << "x\n";
    std::sort(names.begin(), names.end());

    std::string error;
    ASSERT_TRUE(MetricsCheckPath(path, error)) << error;
    EXPECT_EQ(DirEntries(base), names);
    EXPECT_EQ(ReadFile(path), "x\n") << "the check does not write the file";
}

#ifdef _WIN32
// Windows' device names name a device in every folder; such a path is never written.
TEST(MetricsCheckPath, ADeviceNameIsRefused) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("NUL")).toStdString();
    std::string error;
    EXPECT_FALSE(MetricsCheckPath(path, error));
    EXPECT_EQ(error, path + " is a device");
    EXPECT_FALSE(MetricsWriteFile(path, "norvak_running 1\n", error));
    EXPECT_EQ(DirEntries(dir.path().toStdString()), std::vector<std::string>{});
}
#else
// The names QSaveFile really gives its temporary file, watched with inotify, never end in
// ".prom", so the textfile collector never reads a file being written; none stays.
TEST(MetricsWriteFile, TheTemporaryNamesAreNeverReadAsMetrics) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string base = dir.path().toStdString();
    const std::string path = base + "/norvak.prom";
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, base.c_str(), IN_CREATE | IN_MOVED_FROM), 0);
    std::string error;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(MetricsWriteFile(path, "norvak_running " + std::to_string(i) + "\n", error))
            << error;
    alignas(inotify_event) char events[4096];
    const ssize_t size = ::read(watch, events, sizeof events);
    ::close(watch);
    ASSERT_GT(size, 0);
    int temporary = 0;
    for (ssize_t at = 0; at < size;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        const std::string name = event->len > 0 ? event->name : "";
        if (name == "norvak.prom")
            continue;
        EXPECT_FALSE(name.size() >= 5 && name.compare(name.size() - 5, 5, ".prom") == 0) << name;
        ++temporary;
    }
    // The file is linked in at once; a file that is there is replaced through a temporary name.
    EXPECT_GE(temporary, 2);
    EXPECT_EQ(DirEntries(base), std::vector<std::string>{"norvak.prom"});
}

// The metrics file: replaced whole, readable by everyone.
OwnFileWay MetricsWay() {
    return {"norvak.prom",
            MetricsCheckPath,
            [](const std::string& path, std::string& error) {
                return MetricsWriteFile(path, "norvak_running 1\n", error);
            },
            "planted\n",
            [](const std::string&) { return std::string("norvak_running 1\n"); },
            [](const std::string& path) {
                struct stat info {};
                ASSERT_EQ(::lstat(path.c_str(), &info), 0);
                EXPECT_EQ(info.st_mode & 0777, 0644u) << "node exporter runs as another user";
            }};
}

// Only our own regular file is replaced; the mode is 0644 whatever the umask says.
TEST(MetricsPath, OnlyOurOwnRegularFileIsReplaced) {
    const mode_t umask = ::umask(077);
    RunPathCases(MetricsWay(), OwnFilePathCases("planted\n"));
    ::umask(umask);
}

// The nodes only root can make: a device, and files of another user.
TEST(MetricsPath, DevicesAndOtherUsersFilesAreNotReplaced) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a device or a file of another user needs root (CI runs as root)";
    RunPathCases(MetricsWay(), RootPathCases("planted\n"));
}

#endif

} // namespace
