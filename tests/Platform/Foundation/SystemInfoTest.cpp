#include "Platform/Foundation/Fakes/ScriptedSystemInfo.h"
#include "Platform/Foundation/SystemInfo.h"

#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/statvfs.h>

using namespace Platform::Foundation;
using Tavrin::Testing::TemporaryFolder;

TEST(SystemInfo, linuxBackendReportsMemoryAndTheSpaceOfTheVolumeHoldingAPath)
{
    TemporaryFolder folder;
    LinuxSystemInfo info;
    EXPECT_GT(info.physicalMemoryBytes(), 64u * 1024 * 1024);

    auto available = info.availableDiskBytes(folder.path());
    auto free = info.freeDiskBytes(folder.path());
    ASSERT_TRUE(available);
    ASSERT_TRUE(free);
    EXPECT_GE(*free, *available) << "reserved blocks count as free but not available";
    EXPECT_GE(*available, 0);

    struct statvfs reference { };
    ASSERT_EQ(::statvfs(folder.path().c_str(), &reference), 0);
    // Same volume, same block size; allow for other processes writing meanwhile (1 GiB).
    const double expected = static_cast<double>(reference.f_bavail) * static_cast<double>(reference.f_frsize);
    EXPECT_NEAR(static_cast<double>(*available), expected, 1024.0 * 1024 * 1024);

    EXPECT_EQ(info.availableDiskBytes(folder.path() / "missing" / "deeper"), std::nullopt);
    EXPECT_EQ(info.freeDiskBytes(folder.path() / "missing"), std::nullopt);
}

TEST(SystemInfo, scriptedFakeAnswersWithItsValuesAndRecordsQueries)
{
    ScriptedSystemInfo info;
    info.memoryBytes = 5'000'000'000;
    info.availableBytes = std::nullopt;
    EXPECT_EQ(info.physicalMemoryBytes(), 5'000'000'000u);
    EXPECT_EQ(info.availableDiskBytes("/data"), std::nullopt);
    EXPECT_EQ(info.freeDiskBytes("/cache"), 100'000'000'000);
    EXPECT_EQ(info.queriedPaths(), (std::vector<std::filesystem::path> { "/data", "/cache" }));
}
