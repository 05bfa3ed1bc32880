// The dialog with several modules on one line: every module read each period, the fields
// showing and editing the chosen one.
#include "fakes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

struct CLineModule {
    int temperature = 25;
    bool silent = false;
};

// Keeps each module's last tick as the line told it.
class CLastTicks : public CLineListener {
public:
    void OnModuleTick(std::size_t index, const CMonitorRecord& rec,
                      const MonitorTickReport& report) override {
        last[index] = {rec, report};
        ++ticks[index];
    }
    struct CTick {
        CMonitorRecord rec;
        MonitorTickReport report;
    };
    std::map<std::size_t, CTick> last;
    std::map<std::size_t, int> ticks;
};

class CPeriods : public CMonitorListener {
public:
    void OnLinePeriod() override { ++periods; }
    int periods = 0;
};

class MonitorLineTest : public MonitorFixture {
protected:
    void SetUp() override {
        MonitorFixture::SetUp();
        uart.answer = [this](const std::string& command, std::string& reply) {
            // "~AA7N" reads, "#AA0000" and "#AA1cDD" switch.
            const std::size_t tail = command[0] == '~' ? 2 : 4;
            const int address = std::stoi(command.substr(1, command.size() - 1 - tail));
            const CLineModule& module = modules[address];
            if (module.silent) {
                reply.clear();
                return static_cast<std::uint16_t>(6);
            }
            char text[16];
            std::snprintf(text, sizeof text, "!%X", static_cast<unsigned>(module.temperature));
            reply = command[0] == '~' ? text : ">";
            return static_cast<std::uint16_t>(0);
        };
        MonitorLineSettings line;
        for (std::uint32_t address : {1U, 2U, 3U}) {
            MonitorModuleSettings module;
            module.address = address;
            module.name = "Kiln " + std::to_string(address);
            line.modules.push_back(module);
        }
        monitor.SetLine(line);
        monitor.AddLineListener(ticks);
        monitor.AddListener(periods);
    }

    // Starts a run and stops it after `seconds` ticks.
    void Run(int seconds) {
        wnd.ClickAt(wnd.now + 600 + static_cast<std::uint64_t>(seconds) * 1000, IDC_ACTIVE);
        wnd.Click(IDC_ACTIVE);
    }

    std::map<int, CLineModule> modules;
    CLastTicks ticks;
    CPeriods periods;
};

TEST_F(MonitorLineTest, EveryModuleIsReadAndTheFieldsShowAndEditTheChosenOne) {
    modules[1].temperature = 30;
    modules[2].silent = true;
    modules[3].temperature = 45;

    wnd.ActionAt(2700, [&] {
        EXPECT_EQ(wnd.m_texts[IDC_TEMPERATURE], "30");
        EXPECT_EQ(wnd.m_texts[IDC_TEMP_ALARM], "0");
        // The user picks module 3 and raises its maximum above its reading.
        EXPECT_TRUE(monitor.ChooseModule(2));
        EXPECT_EQ(wnd.m_texts[IDC_ADDRESS], "3");
        EXPECT_EQ(wnd.m_texts[IDC_TEMPERATURE], "45");
        EXPECT_EQ(wnd.m_texts[IDC_TEMP_ALARM], "1");
    });
    wnd.EditAt(2800, IDC_MAX_TEMP, "50");
    Run(4);

    ASSERT_EQ(ticks.last.count(0), 1U);
    ASSERT_EQ(ticks.last.count(2), 1U);
    EXPECT_EQ(ticks.ticks[0], 4);
    EXPECT_EQ(ticks.ticks[2], 4);
    EXPECT_EQ(periods.periods, 4);
    EXPECT_EQ(ticks.last[1].report.readStatus, 6) << "the silent module is tried too";
    EXPECT_EQ(ticks.last[2].report.tempAlarm, 0U) << "module 3 under its new maximum";
    EXPECT_EQ(ticks.last[2].rec.m_nMaxTemp, 50U);
    EXPECT_EQ(ticks.last[0].rec.m_nMaxTemp, 40U) << "module 1 keeps its own maximum";
    EXPECT_EQ(wnd.m_texts[IDC_TEMP_ALARM], "0");
    EXPECT_EQ(monitor.Line().modules[2].maxTemp, 50U);

    // Back to module 1: its own settings and readings, the edit for module 3 kept.
    EXPECT_TRUE(monitor.ChooseModule(0));
    EXPECT_EQ(wnd.m_texts[IDC_MAX_TEMP], "40");
    EXPECT_EQ(wnd.m_texts[IDC_TEMPERATURE], "30");
    EXPECT_TRUE(monitor.ChooseModule(2));
    EXPECT_EQ(wnd.m_texts[IDC_MAX_TEMP], "50");
}

TEST_F(MonitorLineTest, ABadFieldKeepsTheChosenModule) {
    wnd.m_texts[IDC_MAX_TEMP] = "hot";
    EXPECT_FALSE(monitor.ChooseModule(1));
    EXPECT_EQ(monitor.Chosen(), 0U);
    EXPECT_EQ(wnd.m_texts[IDC_MAX_TEMP], "hot") << "nothing the user typed is lost";
}

TEST_F(MonitorLineTest, StartErrors) {
    struct StartCase {
        const char* name;
        std::function<void()> arrange;
        const char* firstLine;
    };
    const StartCase cases[] = {
        {"no module answers",
         [&] { modules[1].silent = modules[2].silent = modules[3].silent = true; },
         "Failed to clear all D/O status! Error Code=6"},
        {"the chosen module's address edited onto another's",
         [&] { wnd.m_texts[IDC_ADDRESS] = "2"; }, "Address 2 is on the line twice."},
        {"the port cannot be opened", [&] { uart.openResult = 1; },
         "Norvak Initialize Error! Error Code=1"},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        log.clear();
        Run(1);
        std::vector<std::string> shown;
        for (const std::string& entry : log) {
            if (entry.rfind("ShowMessage ", 0) == 0)
                shown.push_back(entry.substr(12));
        }
        ASSERT_EQ(shown.size(), 1U);
        EXPECT_EQ(shown[0].substr(0, shown[0].find('\n')), c.firstLine);
        EXPECT_EQ(g_bMonitoring, 0U);
        modules.clear();
        uart.openResult = 0;
        wnd.m_texts[IDC_ADDRESS] = "1";
    }
}

} // namespace
