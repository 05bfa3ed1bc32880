// The nodes a file of ours may meet at its path (a link, a directory, a FIFO, a socket, a second
// name, a device, another user's file), one table for every kind of file we write: the start's
// check and a write refuse each alike, and leave it and what it involves as they were. POSIX.
#pragma once

#ifndef _WIN32
#include <functional>
#include <string>
#include <vector>

// How one kind of file is checked at the start and written.
struct OwnFileWay {
    std::string fileName; // the path's last part
    std::function<bool(const std::string& path, std::string& error)> check;
    std::function<bool(const std::string& path, std::string& error)> write;
    // What a file of ours that the write accepts holds beforehand.
    std::string planted;
    // The file's text after one write over `before` (empty: nothing was there).
    std::function<std::string(const std::string& before)> written;
    // What else a written file must be (its mode); may be empty.
    std::function<void(const std::string& path)> alsoWritten;
};

// What stands at the path (made in the case's own folder), the reason it is refused (after
// the path; empty: it is written), and the other nodes it involves.
struct PathCase {
    const char* name;
    std::function<void(const std::string& base, const std::string& path)> make;
    std::string reason;
    std::vector<std::string> involved;
};

// The cases any user can make, a file of ours holding `planted`.
std::vector<PathCase> OwnFilePathCases(const std::string& planted);
// The cases only root can make (a device, files of another user).
std::vector<PathCase> RootPathCases(const std::string& planted);
// Runs `cases` against `way`: the start's check and a write each meet what the case makes.
void RunPathCases(const OwnFileWay& way, const std::vector<PathCase>& cases);
#endif
