// norvak-monitord with a history file, killed with SIGKILL at random moments of its writes:
// after every kill the file parses with at most its last row torn, and the next start cuts
// that row back before its first row. A kill seldom meets a row's one small write, so every
// other kill the test tears the last row itself, as a write cut short by a full disk or a
// lost power leaves it. Several lines at once, each with its own simulator of
// eight modules and its own file, so that fifty kills take well under half a minute.
#include "common/childprocess.h"
#include "common/simprocess.h"

#include "runtime/history.h"
#include "runtime/history_read.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int LANES = 5;
constexpr int KILLS_PER_LANE = 10;
// A kill falls within this long after the run's first row, over several rows of a pass.
constexpr int KILL_WITHIN_MS = 1500;
constexpr int FIRST_ROW_WAIT_MS = 15000;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The length of `text` up to the end of its last complete row.
std::size_t CompleteLength(const std::string& text) {
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] != '\n')
        --end;
    return end;
}

// One line's runs: started, killed at a random moment after its first row, checked; what
// went wrong, as lines (empty: nothing).
std::string RunLane(SimProcess& sim, const std::string& path, unsigned seed, int& torn) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayMs(0, KILL_WITHIN_MS);
    std::string failures;
    std::string before = ReadFile(path);
    for (int kill = 0; kill < KILLS_PER_LANE; ++kill) {
        const std::string where = "kill " + std::to_string(kill) + ": ";
        CChildProcess daemon;
        if (!daemon.Start(QStringLiteral(NORVAK_MONITORD),
                          {QStringLiteral("--address"), QStringLiteral("1-8"),
                           QStringLiteral("--min-free"), QStringLiteral("0"),
                           QStringLiteral("--history"), QString::fromStdString(path)},
                          ComEnvironment(sim.LinkPath())))
            return failures + where + "norvak-monitord did not start\n";
        // The first row of this run: the file holds more rows than it did.
        const std::size_t complete = CompleteLength(before);
        const std::size_t rows = HistoryParseText(before, 0).rows.size();
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(FIRST_ROW_WAIT_MS);
        std::string now;
        HistoryReadResult started;
        while ((started = HistoryParseText(now = ReadFile(path), 0)).rows.size() <= rows &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (started.rows.size() <= rows)
            return failures + where + "no row within 15 s\n" + daemon.Tail().toStdString();
        // The start cut the torn row back: what was whole stays, whole rows follow it.
        if (now.compare(0, complete, before, 0, complete) != 0)
            failures += where + "the rows before the start changed\n";
        if (started.skipped != 0)
            failures += where + "a row follows a torn one\n";
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
        daemon.Kill();

        before = ReadFile(path);
        const HistoryReadResult result = HistoryParseText(before, 0);
        if (result.skipped != 0)
            failures += where + std::to_string(result.skipped) + " rows do not parse\n";
        if (result.rows.empty())
            failures += where + "no rows\n";
        torn += result.torn ? 1 : 0;
        if (kill % 2 == 1 && !result.torn && !result.rows.empty()) {
            const std::string row = HistoryFormatRow(result.rows.back());
            std::uniform_int_distribution<std::size_t> cut(1, row.size() - 1);
            std::ofstream(path, std::ios::binary | std::ios::app) << row.substr(0, cut(random));
            before = ReadFile(path);
        }
    }
    return failures;
}

TEST(HistoryKill, EveryKillLeavesAFileThatParsesAndTheNextStartMakesItWhole) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<std::unique_ptr<SimProcess>> sims;
    for (int lane = 0; lane < LANES; ++lane) {
        sims.push_back(std::make_unique<SimProcess>());
        ASSERT_TRUE(sims.back()->Start({QStringLiteral("--address"), QStringLiteral("1-8")}));
    }
    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::vector<std::string> failures(LANES);
    std::vector<int> torn(LANES, 0);
    std::vector<std::thread> lanes;
    for (int lane = 0; lane < LANES; ++lane) {
        const std::string path =
            dir.path().toStdString() + "/history" + std::to_string(lane) + ".csv";
        lanes.emplace_back([&, lane, path] {
            failures[lane] = RunLane(*sims[lane], path, seed + lane, torn[lane]);
        });
    }
    for (std::thread& lane : lanes)
        lane.join();
    int tornTotal = 0;
    for (int lane = 0; lane < LANES; ++lane) {
        EXPECT_EQ(failures[lane], "") << "line " << lane;
        tornTotal += torn[lane];
    }
    // How often a kill met a write is chance; it is shown, not required.
    std::printf("%d of %d kills left a torn last row themselves\n", tornTotal,
                LANES * KILLS_PER_LANE);
}

} // namespace
