// The start line over the real serial library, with a scripted adapter on a pseudo-terminal:
// one that hands back what is sent is told there once, and a plain one leaves the line as it
// always was.
#include "module/module.h"
#include "monitor/record.h"
#include "service/eventlog.h"
#include "uart/pty_peer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int COM = 1;
constexpr char ECHO_NOTE[] = "; the adapter echoes what is sent (taken off)";

struct StartLineCase {
    const char* name;
    bool echoes; // the adapter hands back every byte sent, before the module's reply
    const char* ending;
};

class EventLogStartLine : public testing::TestWithParam<StartLineCase> {
protected:
    void TearDown() override { ModuleClose(); }
};

TEST_P(EventLogStartLine, SaysOnceWhetherTheAdapterEchoes) {
    const StartLineCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CPtyPeer peer(dir.filePath("com"));
    ASSERT_TRUE(peer.IsUp());
    peer.SetResponder([&c](const std::string& command, CPtyPeer& line) {
        if (c.echoes)
            line.Write(command + "\r");
        line.Write(command[0] == '#' ? ">\r" : "!19\r");
    });
    ::setenv("NORVAK_COM1", dir.filePath("com").toLocal8Bit().constData(), 1);
    ASSERT_EQ(ModuleOpen(COM, 9600, 1), MODULE_OK);
    ASSERT_EQ(ModuleClearOutputs(), MODULE_OK);

    std::vector<std::string> lines;
    CEventLog log([&lines](const std::string& line) { lines.push_back(line); }, false);
    CMonitorRecord rec;
    MonitorSetDefaults(rec);
    rec.m_nComPort = COM;
    log.OnRunStarted(rec);

    ASSERT_FALSE(lines.empty());
    const std::string& start = lines.front();
    EXPECT_EQ(start.rfind("<5>run started: COM 1 (", 0), 0u) << start;
    const std::string ending = std::string("minimum free disk space 20 %") + c.ending;
    ASSERT_GE(start.size(), ending.size());
    EXPECT_EQ(start.substr(start.size() - ending.size()), ending) << start;
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].find("echo"), std::string::npos) << lines[i];
}

INSTANTIATE_TEST_SUITE_P(Adapters, EventLogStartLine,
                         testing::Values(StartLineCase{"Plain", false, ""},
                                         StartLineCase{"Echoing", true, ECHO_NOTE}),
                         [](const testing::TestParamInfo<StartLineCase>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
