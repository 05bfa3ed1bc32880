// What the tests allow an exchange and the simulator's log on a loaded machine (CI may have two
// cores and run a sanitizer build). Never reached when all is well.
#pragma once

// The module link's exchange timeout.
constexpr int EXCHANGE_TIMEOUT_MS = 300;
// Every exchange, a faulted one too, must end well before this.
constexpr int EXCHANGE_BOUND_MS = 2000;
// A log line or a "ready" of the simulator.
constexpr int LOG_WAIT_MS = 5000;
