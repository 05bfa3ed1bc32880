// When an output command goes out: a changed alarm, an output whose state is unknown, and the
// refreshes that put right a module that lost its outputs (a restart, a power cut) unseen.
#pragma once

#include <cstdint>

// Ticks between two sends of an output that is on; output 1's fall half way between output 0's,
// so a tick costs at most one refresh exchange.
constexpr std::uint32_t MONITOR_OUTPUT_REFRESH_TICKS = 10;

// Why a command for an output goes out this tick.
enum class MonitorOutputWhy {
    None,        // nothing to send
    Change,      // the decided alarm differs from what the module last confirmed
    Unconfirmed, // the last command for it failed, so its state is unknown
    Healed,      // the module answers again after failed exchanges: it may have restarted
    Refresh,     // an output that is on, sent again at its turn in the refresh rhythm
};

// What the monitor knows of one output beyond the state the module last confirmed.
struct MonitorOutputState {
    bool unconfirmed = false; // a command failed: the module may or may not have carried it out
    bool healed = false;      // to send once, as the line came back after failed exchanges
};

// Why output `output` (0 or 1) is sent at tick `tick` (counted from 1 in a run), with `alarm`
// decided, `confirmed` the state the module last confirmed and `state` what else is known.
MonitorOutputWhy MonitorOutputDue(int output, std::uint32_t tick, std::uint32_t alarm,
                                  std::uint32_t confirmed, const MonitorOutputState& state);
