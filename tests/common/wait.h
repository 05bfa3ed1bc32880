// Waiting on a condition in a test, with a bound.
#pragma once

#include <functional>

// Checks `done` until it holds or timeoutMs passed, dispatching this thread's Qt events in
// between when it is the application's thread (else sleeping a few ms); the last answer.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs);
