// The free-space query on real file systems, and its sizes from block counts.
#include "monitor/alarmrules.h"
#include "runtime/disk.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

namespace {

#ifdef _WIN32
const char SYSTEM_ROOT[] = "C:\\";
#else
const char SYSTEM_ROOT[] = "/";
#endif

TEST(MonitorQueryDiskFreeTest, RootAndATempDirHaveASizeAndFreeSpaceWithinIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string tempPath = dir.path().toStdString();
    // tempPath has to be a named string: c_str() of a temporary would be gone before the loop
    // reads it.
    for (const char* path : {SYSTEM_ROOT, tempPath.c_str()}) {
        SCOPED_TRACE(path);
        // Preset to a free figure above the total, so a query that returned true without writing
        // them would fail both checks below.
        std::uint64_t freeBytes = 1;
        std::uint64_t totalBytes = 0;
        ASSERT_TRUE(MonitorQueryDiskFree(path, freeBytes, totalBytes));
        EXPECT_GT(totalBytes, 0u);
        EXPECT_LE(freeBytes, totalBytes);
    }
}

TEST(MonitorQueryDiskFreeTest, MissingPathFails) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string missing = dir.path().toStdString() + "/missing/deeper";
    std::uint64_t freeBytes = 0;
    std::uint64_t totalBytes = 0;
    EXPECT_FALSE(MonitorQueryDiskFree(missing.c_str(), freeBytes, totalBytes));
    // A null path is answered with false, like a missing one.
    EXPECT_FALSE(MonitorQueryDiskFree(nullptr, freeBytes, totalBytes));
}

// statvfs' counts as the monitor's share, up to disks whose bytes pass 64 bits.
TEST(MonitorDiskSpaceFromBlocks, TheShareIsExactForAnySize) {
    constexpr std::uint64_t TIB_BLOCKS = std::uint64_t{1} << 28; // of 4096 bytes
    struct Case {
        const char* name;
        std::uint64_t freeBlocks;
        std::uint64_t totalBlocks;
        std::uint64_t blockSize;
        std::uint32_t pct;
        std::uint64_t total; // as reported
    };
    const Case cases[] = {
        {"an ordinary disk in bytes", TIB_BLOCKS / 4, TIB_BLOCKS, 4096, 25, TIB_BLOCKS * 4096},
        {"just below 16 EiB, still bytes", (std::uint64_t{1} << 51) - 1,
         (std::uint64_t{1} << 52) - 1, 4096, 49, ((std::uint64_t{1} << 52) - 1) * 4096},
        {"16 EiB exactly", std::uint64_t{1} << 51, std::uint64_t{1} << 52, 4096, 50,
         std::uint64_t{1} << 63},
        {"32 EiB, a tenth free", (std::uint64_t{1} << 53) / 10, std::uint64_t{1} << 53, 4096, 9,
         std::uint64_t{1} << 63},
        {"every count at its maximum", UINT64_MAX / 2, UINT64_MAX, UINT64_MAX, 49, UINT64_MAX},
        {"an odd block size", UINT64_MAX / 3, UINT64_MAX, 3 * 5 * 7, 33, UINT64_MAX},
        {"more free than the total", UINT64_MAX, std::uint64_t{1} << 60, 1 << 20, 100,
         std::uint64_t{1} << 63},
        {"no blocks", 0, 0, 4096, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t freeSpace = 0;
        std::uint64_t total = 0;
        MonitorDiskSpaceFromBlocks(c.freeBlocks, c.totalBlocks, c.blockSize, freeSpace, total);
        EXPECT_EQ(total, c.total);
        EXPECT_EQ(MonitorFreePercent(freeSpace, total), c.pct);
    }
}

} // namespace
