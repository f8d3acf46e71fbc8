// UniqueFileNameTest.cpp - a suggested name that is taken gets the first free number.
#include "TavrinMac/Rescue/UniqueFileName.h"

#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>

using TavrinMac::uniqueFileName;

TEST(UniqueFileName, aTakenNameGetsTheFirstFreeNumberBeforeItsExtension)
{
    const std::string name = "Tavrin Rescue 2026-12-18 0930.wav";
    struct Case {
        const char* what;
        std::vector<std::string> present;
        std::string expected;
    };
    const std::vector<Case> cases {
        { "an empty folder", {}, name },
        { "another minute's file", { "Tavrin Rescue 2026-12-18 0929.wav" }, name },
        { "the same minute", { name }, "Tavrin Rescue 2026-12-18 0930 2.wav" },
        { "two before", { name, "Tavrin Rescue 2026-12-18 0930 2.wav" }, "Tavrin Rescue 2026-12-18 0930 3.wav" },
        { "a gap is reused", { name, "Tavrin Rescue 2026-12-18 0930 3.wav" }, "Tavrin Rescue 2026-12-18 0930 2.wav" },
    };
    for (const Case& c : cases) {
        Tavrin::Testing::TemporaryFolder folder;
        for (const std::string& file : c.present)
            std::ofstream(folder.path() / file) << "x";
        EXPECT_EQ(uniqueFileName(folder.path(), name), c.expected) << c.what;
    }

    Tavrin::Testing::TemporaryFolder folder;
    std::filesystem::create_directory(folder.path() / name);
    EXPECT_EQ(uniqueFileName(folder.path(), name), "Tavrin Rescue 2026-12-18 0930 2.wav")
        << "a folder takes the name too";
    std::filesystem::create_symlink("/nonexistent", folder.path() / "dangling.wav");
    EXPECT_EQ(uniqueFileName(folder.path(), "dangling.wav"), "dangling 2.wav") << "so does a dangling link";
    EXPECT_EQ(uniqueFileName("/nonexistent/folder", name), name);
}
