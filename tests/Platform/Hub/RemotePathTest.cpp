#include "Platform/Hub/RemotePath.h"

#include <gtest/gtest.h>

using namespace Platform::Hub;

TEST(RemotePath, acceptsPlainRepositoryPathsAndRefusesEscapes)
{
    struct Case {
        std::string path;
        bool safe;
    };
    const Case cases[] = {
        { "config.json", true },
        { "silero_vad.mlmodelc/weights/weight.bin", true },
        { "a b/c..d.bin", true },
        { "100%.txt", true },
        { "", false },
        { "/etc/passwd", false },
        { "../x", false },
        { "a/../../x", false },
        { "a/./b", false },
        { "a//b", false },
        { "a/", false },
        { ".", false },
        { "a\\..\\b", false },
        { std::string("a\0b", 3), false },
        { "a\nb", false },
        { "..%2Fx", false },
        { "a%2F..%2F..%2Fx", false },
        { "%2E%2E/x", false },
        { "%2Fetc", false },
        { "a%5Cb", false },
        { "a%00b", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(RemotePath::isSafe(c.path), c.safe) << c.path;
}

TEST(RemotePath, joinStaysInsideTheFolder)
{
    EXPECT_EQ(RemotePath::join("/base/repo", "a/b.bin"), std::filesystem::path("/base/repo/a/b.bin"));
    EXPECT_FALSE(RemotePath::join("/base/repo", "../repo2/x"));
    EXPECT_FALSE(RemotePath::join("/base/repo", "/x"));
    EXPECT_TRUE(RemotePath::isInside("/base/repo/", "/base/repo/x"));
    EXPECT_FALSE(RemotePath::isInside("/base/repo", "/base/repo"));
    EXPECT_FALSE(RemotePath::isInside("/base/repo", "/base/repository/x"));
}
