// The system's requests to stop (SIGTERM, SIGINT, SIGHUP), turned into calls from the event
// loop, for both programs. One file per system implements it.
#pragma once

#include <functional>
#include <string>

// Catches the stop requests from now on; each one that reaches the process calls `onStop`
// with its name at the next dispatch of the event loop, never from inside a signal handler.
// A broken pipe no longer ends the program. False with the reason in `error` when the
// signals cannot be caught. Needs the application object.
bool CatchStopSignals(std::function<void(const char* name)> onStop, std::string& error);

// Keeps every signal away from the calling thread, a writer's: the stop signals belong to the
// main thread, and a blocked write must not end the program.
void BlockSignalsOnThisThread();
