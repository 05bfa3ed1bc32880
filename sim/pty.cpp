/*
 * Makes a pseudo-terminal pair in raw mode, publishes its client side under a stable symbolic
 * link, and later undoes both. SimPtyOpen works on local descriptors and fills in the caller's
 * struct as its last step, once the link is in place, so a failure leaves the struct as it was.
 * SimPtyClose uses the stored ptsName to tell whether the link is still its own.
 */
#include "sim/pty.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// The target of the symbolic link `link`, or empty when it is not one.
std::string LinkTarget(const std::string& link) {
    char target[4096];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

bool PointLink(const std::string& link, const std::string& target, std::string* error) {
    // lstat looks at the link itself; stat would follow it and report on the terminal behind it.
    struct stat st {};
    if (lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        *error = "cannot create link " + link + ": it exists and is not a symbolic link";
        return false;
    }
    // The link is made under a name of this process's own and renamed over the old one, so a
    // client meets the old target or the new one, but no gap.
    const std::string temp = link + ".new." + std::to_string(getpid());
    unlink(temp.c_str());
    if (symlink(target.c_str(), temp.c_str()) != 0) {
        *error = SystemError("cannot create link " + link);
        return false;
    }
    if (rename(temp.c_str(), link.c_str()) != 0) {
        *error = SystemError("cannot create link " + link);
        unlink(temp.c_str());
        return false;
    }
    return true;
}

} // namespace

bool SimPtyOpen(CSimPty& pty, const std::string& link, std::string* error) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        *error = SystemError("cannot make a pseudo-terminal");
        return false;
    }
    const char* name = nullptr;
    int slave = -1;
    struct termios raw {};
    if (grantpt(master) != 0 || unlockpt(master) != 0 || (name = ptsname(master)) == nullptr) {
        *error = SystemError("cannot unlock the pseudo-terminal");
    } else if ((slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0) {
        *error = SystemError(std::string("cannot open ") + name);
    } else if (tcgetattr(slave, &raw) != 0) {
        *error = SystemError("cannot read the terminal settings");
    } else {
        cfmakeraw(&raw);
        const std::string ptsName = name;
        const int flags = fcntl(master, F_GETFL);
        if (tcsetattr(slave, TCSANOW, &raw) != 0 || flags < 0 ||
            fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0) {
            *error = SystemError("cannot set the terminal to raw mode");
        } else if (PointLink(link, ptsName, error)) {
            pty.master = master;
            pty.slave = slave;
            pty.ptsName = ptsName;
            return true;
        }
    }
    if (slave >= 0)
        close(slave);
    close(master);
    return false;
}

void SimPtyClose(CSimPty& pty, const std::string& link) {
    // Another process may have pointed the link elsewhere since; it then stays.
    if (!pty.ptsName.empty() && LinkTarget(link) == pty.ptsName)
        unlink(link.c_str());
    if (pty.master >= 0)
        close(pty.master);
    if (pty.slave >= 0)
        close(pty.slave);
    // Back to -1 descriptors and no name, so a second close does nothing.
    pty = CSimPty();
}
