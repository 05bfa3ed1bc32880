// What a process costs, read from /proc: for tests that bound CPU use and descriptor leaks.
#pragma once

#include <sys/types.h>

// User plus system CPU time of process `pid` (0: this process) in seconds; -1 when unreadable.
double ProcessCpuSeconds(pid_t pid = 0);

// Number of descriptors this process has open.
int OpenDescriptorCount();
