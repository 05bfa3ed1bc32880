// The nodes a file of ours may meet at its path, and the run of their table.
#include "pathcases.h"

#ifndef _WIN32
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> DirEntries(const std::string& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What a node is, as far as replacing it or writing through it would change it.
std::string NodeState(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return "nothing";
    std::string state = "type " + std::to_string(info.st_mode & S_IFMT) + ", inode " +
                        std::to_string(info.st_ino) + ", owner " + std::to_string(info.st_uid) +
                        ", links " + std::to_string(info.st_nlink) + ", device " +
                        std::to_string(info.st_rdev);
    if (S_ISREG(info.st_mode))
        state += ", text " + ReadFile(path);
    if (S_ISLNK(info.st_mode))
        state += ", to " + fs::read_symlink(path).string();
    return state;
}

bool MakeSocket(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool ok =
        fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0)
        ::close(fd); // the node stays
    return ok;
}

void PlantFile(const std::string& path, const std::string& text, uid_t owner = ::geteuid()) {
    std::ofstream(path, std::ios::binary) << text;
    ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
}

constexpr uid_t OTHER_UID = 65534;

// The start's check and a write each meet what the case makes at the path: a refused node is
// still the same node, of the same kind and content, afterwards, and so are those it involves.
} // namespace

void RunPathCases(const OwnFileWay& way, const std::vector<PathCase>& cases) {
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const std::string base = dir.path().toStdString();
        const std::string path = base + "/" + way.fileName;
        c.make(base, path);
        std::vector<std::string> nodes = {path};
        for (const std::string& name : c.involved)
            nodes.push_back(base + "/" + name);
        std::vector<std::string> before;
        for (const std::string& node : nodes)
            before.push_back(NodeState(node));
        const std::vector<std::string> entries = DirEntries(base);

        std::string error;
        // Read only where a read cannot wait (a FIFO would).
        const std::string text =
            fs::is_regular_file(fs::symlink_status(path)) ? ReadFile(path) : std::string();
        const bool checked = way.check(path, error);
        if (c.reason.empty()) {
            EXPECT_TRUE(checked) << error;
            ASSERT_TRUE(way.write(path, error)) << error;
            EXPECT_EQ(ReadFile(path), way.written(text));
            struct stat info {};
            ASSERT_EQ(::lstat(path.c_str(), &info), 0);
            EXPECT_TRUE(S_ISREG(info.st_mode));
            if (way.alsoWritten)
                way.alsoWritten(path);
            continue;
        }
        EXPECT_FALSE(checked);
        EXPECT_EQ(error, path + c.reason);
        error.clear();
        EXPECT_FALSE(way.write(path, error));
        EXPECT_EQ(error, path + c.reason);
        for (std::size_t i = 0; i < nodes.size(); ++i)
            EXPECT_EQ(NodeState(nodes[i]), before[i]) << nodes[i];
        EXPECT_EQ(DirEntries(base), entries) << "nothing was made beside it";
    }
}

std::vector<PathCase> OwnFilePathCases(const std::string& planted) {
    return {
        {"nothing there yet", [](const std::string&, const std::string&) {}, "", {}},
        {"our own file, readable by us only",
         [planted](const std::string&, const std::string& path) {
             PlantFile(path, planted);
             ::chmod(path.c_str(), 0600);
         },
         "",
         {}},
        {"a symbolic link to a file of ours",
         [planted](const std::string& base, const std::string& path) {
             PlantFile(base + "/victim", planted);
             fs::create_symlink(base + "/victim", path);
         },
         " is a symbolic link",
         {"victim"}},
        {"a symbolic link to a missing path",
         [](const std::string& base, const std::string& path) {
             fs::create_symlink(base + "/absent", path);
         },
         " is a symbolic link",
         {"absent"}},
        {"a directory",
         [](const std::string&, const std::string& path) { fs::create_directory(path); },
         " is a directory",
         {}},
        {"a FIFO",
         [](const std::string&, const std::string& path) {
             ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
         },
         " is a FIFO",
         {}},
        {"a socket",
         [](const std::string&, const std::string& path) { ASSERT_TRUE(MakeSocket(path)); },
         " is a socket",
         {}},
        {"a second name of a file of ours",
         [planted](const std::string& base, const std::string& path) {
             PlantFile(base + "/other", planted);
             fs::create_hard_link(base + "/other", path);
         },
         " has 2 hard links",
         {"other"}},
    };
}

std::vector<PathCase> RootPathCases(const std::string& planted) {
    return {
        {"a character device (what /dev/null is)",
         [](const std::string&, const std::string& path) {
             ASSERT_EQ(::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         },
         " is a device",
         {}},
        {"a file of another user",
         [planted](const std::string&, const std::string& path) {
             PlantFile(path, planted, OTHER_UID);
         },
         " belongs to another user (uid 65534)",
         {}},
        {"a hard link to a file of another user",
         [planted](const std::string& base, const std::string& path) {
             PlantFile(base + "/theirs", planted, OTHER_UID);
             fs::create_hard_link(base + "/theirs", path);
         },
         " belongs to another user (uid 65534)",
         {"theirs"}},
    };
}
#endif
