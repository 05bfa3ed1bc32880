// The writer's few calls that differ by system; logwriter_posix.cpp and logwriter_win.cpp
// implement them.
#pragma once

#include <ctime>
#include <string>

// Writes all of `data` to descriptor `fd`, waiting as long as its reader makes it wait;
// false when the descriptor fails (the reader went away, say).
bool LogSysWriteAll(int fd, const std::string& data);
// `when` as local time.
std::tm LogSysLocalTime(std::time_t when);
// True when descriptor `fd` is the file whose device and inode are `device` and `inode`.
bool LogSysIsFile(int fd, unsigned long long device, unsigned long long inode);
