// When an output command goes out.
#include "monitor/outputs.h"

MonitorOutputWhy MonitorOutputDue(int output, std::uint32_t tick, std::uint32_t alarm,
                                  std::uint32_t confirmed, const MonitorOutputState& state) {
    if (alarm != confirmed)
        return MonitorOutputWhy::Change;
    if (state.unconfirmed)
        return MonitorOutputWhy::Unconfirmed;
    if (state.healed)
        return MonitorOutputWhy::Healed;
    // A confirmation is not for ever: a module that restarted between two reads has its
    // outputs off and says nothing of it. Only an output that is on can be wrong that way.
    const std::uint32_t turn = output == 0 ? 0 : MONITOR_OUTPUT_REFRESH_TICKS / 2;
    if (confirmed != 0 && tick % MONITOR_OUTPUT_REFRESH_TICKS == turn)
        return MonitorOutputWhy::Refresh;
    return MonitorOutputWhy::None;
}
