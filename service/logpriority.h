// journald's priorities, shared by the event log and the writer of its lines.
#pragma once

// The priorities as the prefix "<n>" gives them.
enum class LogPriority { Error = 3, Warning = 4, Notice = 5, Info = 6 };
