// What a process costs, read from /proc: for tests that bound CPU use and descriptor leaks.
#pragma once

#include <sys/types.h>

// User plus system CPU time of process `pid` (0: this process) in seconds; -1 when unreadable.
double ProcessCpuSeconds(pid_t pid = 0);

// Number of descriptors this process has open.
int OpenDescriptorCount();

// Most of one core a process waiting on a device that is gone may use: a port that reports
// errors without end keeps a core busy, while an idle wait costs next to nothing (0 to 1 %);
// the room above that is for the 10 ms clock ticks of /proc and a sanitizer build.
constexpr double IDLE_CPU_SHARE_MAX = 0.05;
