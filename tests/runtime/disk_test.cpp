// The free-space query on real file systems.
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

} // namespace
