// Helpers for tests that run the programs, node exporter and Prometheus as processes
// (CChildProcess runs them).
#pragma once

#include "common/wait.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <string>

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
int FreePort();

// GET http://127.0.0.1:port/path with a bounded wait; the body when the status is 200.
bool HttpGet(int port, const std::string& path, std::string& body, int timeoutMs = 3000);

// Whole text of the file at `path` (empty when it cannot be read).
std::string ReadWholeFile(const std::string& path);

// True when `text` has the line `line`.
bool HasLine(const std::string& text, const std::string& line);
