// The USB adapter's latency timer as the port's note tells it: sysfs under a temporary folder.
#include "pty_peer.h"
#include "uart/usblatency.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <unistd.h>

namespace {

struct LatencyCase {
    const char* name;
    const char* node;     // the device node's name
    const char* file;     // where the timer's file is made, under the root; null: none
    const char* contents; // what it holds
    int ms;               // the timer the note tells; 0: no note
};

void PrintTo(const LatencyCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr char TIMER[] = "bus/usb-serial/devices/ttyUSB0/latency_timer";

class UartLatencyNoteTest : public testing::TestWithParam<LatencyCase> {};

TEST_P(UartLatencyNoteTest, TellsATimerAboveOneMillisecond) {
    const LatencyCase& c = GetParam();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // An adapter's folder, so that a name leading out of it would find a file.
    ASSERT_TRUE(QDir().mkpath(root.filePath("bus/usb-serial/devices/ttyUSB0")));
    if (c.file != nullptr) {
        const QString path = root.filePath(QString::fromUtf8(c.file));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.contents);
    }
    const std::string rootPath = root.path().toStdString();
    const std::string note = UartLatencyNote(rootPath, c.node);
    if (c.ms == 0) {
        EXPECT_EQ(note, "");
        return;
    }
    EXPECT_EQ(note, "the USB adapter's latency timer is " + std::to_string(c.ms) +
                        " ms: each exchange may wait that long; `echo 1 > " + rootPath + "/" +
                        TIMER + "` as root lowers it");
}

INSTANTIATE_TEST_SUITE_P(
    Timers, UartLatencyNoteTest,
    testing::Values(LatencyCase{"Default", "ttyUSB0", TIMER, "16\n", 16},
                    LatencyCase{"WithoutNewline", "ttyUSB0", TIMER, "16", 16},
                    LatencyCase{"Highest", "ttyUSB0", TIMER, "255\n", 255},
                    LatencyCase{"AlreadyLowest", "ttyUSB0", TIMER, "1\n", 0},
                    LatencyCase{"Zero", "ttyUSB0", TIMER, "0\n", 0},
                    LatencyCase{"PastTheKernelsRange", "ttyUSB0", TIMER, "256\n", 0},
                    LatencyCase{"Huge", "ttyUSB0", TIMER, "99999999999999999999\n", 0},
                    LatencyCase{"Negative", "ttyUSB0", TIMER, "-5\n", 0},
                    LatencyCase{"NotANumber", "ttyUSB0", TIMER, "abc\n", 0},
                    LatencyCase{"Blank", "ttyUSB0", TIMER, " 16\n", 0},
                    LatencyCase{"Empty", "ttyUSB0", TIMER, "", 0},
                    // A built-in port or a pseudo-terminal has no timer.
                    LatencyCase{"NoTimer", "ttyS0", nullptr, "", 0},
                    LatencyCase{"OtherAdaptersTimer", "ttyUSB1", TIMER, "16\n", 0},
                    // A name never leads out of the adapters' folder.
                    LatencyCase{"DotDot", "..", "bus/usb-serial/latency_timer", "16\n", 0},
                    LatencyCase{"Slash", "ttyUSB0/..", "bus/usb-serial/devices/latency_timer",
                                "16\n", 0},
                    LatencyCase{"NoName", "", "bus/usb-serial/devices/latency_timer", "16\n", 0}),
    [](const testing::TestParamInfo<LatencyCase>& param) { return std::string(param.param.name); });

TEST(UartNodeName, IsTheNameOfTheNodeTheLinksLeadTo) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString link = dir.filePath("com");
    CPtyPeer peer(link);
    ASSERT_TRUE(peer.IsUp());
    const std::string device = peer.DeviceName(); // e.g. /dev/pts/4
    const std::string name = device.substr(device.find_last_of('/') + 1);
    EXPECT_EQ(UartNodeName(device), name);
    EXPECT_EQ(UartNodeName(link.toStdString()), name);
    // A link to the link, as /dev/serial/by-id/ names lead to /dev/ttyUSB0.
    const std::string second = dir.filePath("by-id").toStdString();
    ASSERT_EQ(::symlink(link.toStdString().c_str(), second.c_str()), 0);
    EXPECT_EQ(UartNodeName(second), name);
    EXPECT_EQ(UartNodeName(dir.filePath("absent").toStdString()), "");
}

} // namespace
