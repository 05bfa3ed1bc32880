// The alarm's states for a person, driven by readings and acknowledgements as a run gives them.
#include "monitor/ackstate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char* Name(MonitorAckState state) {
    switch (state) {
    case MonitorAckState::Normal:
        return "normal";
    case MonitorAckState::Unacknowledged:
        return "unacknowledged";
    case MonitorAckState::Acknowledged:
        return "acknowledged";
    case MonitorAckState::ReturnedUnacknowledged:
        return "returned unacknowledged";
    }
    return "?";
}

struct StateCase {
    const char* name;
    std::vector<std::string> events; // "on" and "off" readings, "ack" by the person
    std::vector<const char*> states; // the state after each event
};

const StateCase CASES[] = {
    {"AnAlarmSeenAndOver",
     {"off", "on", "ack", "on", "off"},
     {"normal", "unacknowledged", "acknowledged", "acknowledged", "normal"}},
    {"OverBeforeAnyoneSawIt",
     {"on", "off", "off", "ack", "off"},
     {"unacknowledged", "returned unacknowledged", "returned unacknowledged", "normal", "normal"}},
    {"BackBeforeAnyoneSawItIsANewAlarm",
     {"on", "off", "on", "ack", "off"},
     {"unacknowledged", "returned unacknowledged", "unacknowledged", "acknowledged", "normal"}},
    {"AcknowledgedThenOverThenOnAgain",
     {"on", "ack", "off", "on"},
     {"unacknowledged", "acknowledged", "normal", "unacknowledged"}},
    {"AcknowledgingNothingChangesNothing",
     {"ack", "on", "ack", "ack"},
     {"normal", "unacknowledged", "acknowledged", "acknowledged"}},
};

TEST(MonitorAckState, FollowsTheReadingsAndThePerson) {
    for (const StateCase& c : CASES) {
        SCOPED_TRACE(c.name);
        MonitorAckState state = MonitorAckState::Normal;
        ASSERT_EQ(c.events.size(), c.states.size());
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            state = c.events[i] == "ack" ? MonitorAckStateAcknowledged(state)
                                         : MonitorAckStateAfter(state, c.events[i] == "on");
            EXPECT_STREQ(Name(state), c.states[i]) << "after event " << i << " " << c.events[i];
            EXPECT_EQ(MonitorAckStateShown(state), std::string(c.states[i]) != "normal");
        }
    }
}

} // namespace
