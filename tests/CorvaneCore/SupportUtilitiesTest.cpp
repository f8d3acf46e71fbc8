/*
 * Checks small helpers for numbers, paths, lists, names and text, mostly with literal inputs, and
 * the reading of a device identifier from a file. Unusual input tends to give an empty or
 * unchanged result: a batch size below one, a missing file or a text without a long enough phrase
 * raises no error.
 */
#include "CorvaneCore/SupportUtilities.h"
#include "Platform/Foundation/Paths.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using Tavrin::Testing::TemporaryFolder;

TEST(SupportUtilities, roundsToDecimalsWithHalvesAwayFromZero)
{
    // 0.125 is exact in binary, so this is a true half: 12.5 becomes 13 and then 0.13, and the
    // negative value mirrors it. Rounding halves to even would give 0.12.
    EXPECT_EQ(CorvaneCore::roundToDecimals(0.125f, 2), 0.13f);
    EXPECT_EQ(CorvaneCore::roundToDecimals(-0.125f, 2), -0.13f);
    EXPECT_EQ(CorvaneCore::roundToDecimals(1.23456f, 3), 1.235f);
    // With no decimals 2.5 goes to 3, where rounding to even would give 2.
    EXPECT_EQ(CorvaneCore::roundToDecimals(2.5f, 0), 3.0f);
}

TEST(SupportUtilities, resolvesHomeRelativeAndAbsolutePaths)
{
    const std::string home = Platform::Foundation::Paths::home().string();
    EXPECT_EQ(CorvaneCore::resolveAbsolutePath("~/Music/a.wav"), home + "/Music/a.wav");
    EXPECT_EQ(CorvaneCore::resolveAbsolutePath("/tmp/a.wav"), "/tmp/a.wav");
    // A relative path is joined to the working directory of the process, so the expectation is
    // computed at run time.
    EXPECT_EQ(
        CorvaneCore::resolveAbsolutePath("audio/a.wav"), (std::filesystem::current_path() / "audio/a.wav").string());
}

TEST(SupportUtilities, batchesKeepOrderAndDuplicatesKeepTheFirstOccurrence)
{
    std::vector<int> ten { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 };
    // Ten elements in fours give batches of 4, 4 and 2; the last one is short and is not padded.
    auto batches = CorvaneCore::batchedArray(ten, 4);
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0], (std::vector<int> { 0, 1, 2, 3 }));
    EXPECT_EQ(batches[2], (std::vector<int> { 8, 9 }));
    EXPECT_TRUE(CorvaneCore::batchedArray(std::vector<int> {}, 4).empty());
    // A size of zero or less can't advance through the list, so it yields no batches.
    EXPECT_TRUE(CorvaneCore::batchedArray(ten, 0).empty());
    EXPECT_TRUE(CorvaneCore::batchedArray(ten, -2).empty());
    EXPECT_EQ(CorvaneCore::removingDuplicates(std::vector<int> { 3, 1, 3, 2, 1 }), (std::vector<int> { 3, 1, 2 }));
}

// The number is an upper limit: 5 on "models//" removes the two slashes there are and stops at the
// first other character.
TEST(SupportUtilities, trimsAtMostTheGivenNumberOfTrailingCharacters)
{
    EXPECT_EQ(CorvaneCore::trimTrailing('/', "models//", 1), "models/");
    EXPECT_EQ(CorvaneCore::trimTrailing('/', "models//", 5), "models");
    EXPECT_EQ(CorvaneCore::trimTrailing('/', "models", 1), "models");
    EXPECT_EQ(CorvaneCore::trimTrailing('/', "models/", 0), "models/");
    EXPECT_EQ(CorvaneCore::trimTrailing('/', "", 3), "");
}

TEST(SupportUtilities, filtersNamesWithShellPatterns)
{
    // The star also crosses slashes and matches a leading dot, and case counts, so Base/c is left
    // out. A pattern without a star has to equal the whole name, folder included.
    const std::vector<std::string> names { "openai_whisper-base/a", ".hidden/base/b", "Base/c", "tiny/d" };
    EXPECT_EQ(CorvaneCore::filterNames("*base*", names),
        (std::vector<std::string> { "openai_whisper-base/a", ".hidden/base/b" }));
    EXPECT_TRUE(CorvaneCore::filterNames("*medium*", names).empty());
    EXPECT_EQ(CorvaneCore::filterNames("config.json", { "config.json", "a/config.json" }),
        std::vector<std::string> { "config.json" });
}

// The nearest break is not simply taken: for a minimum of 2 the text after the full stop is
// returned, although "two three" after the comma has two words already. Without punctuation a
// space serves as the break, and a text with too few words gives no value.
TEST(SupportUtilities, findsTheTrailingPhraseThatIsLongEnough)
{
    // The word counter is passed in by the caller; this one splits at whitespace, so punctuation
    // stays attached to its word.
    auto words = [](std::string_view text) {
        std::vector<std::string> counted;
        std::istringstream stream { std::string(text) };
        for (std::string word; stream >> word;)
            counted.push_back(word);
        return counted;
    };
    const std::string text = "This is the first. and here we go";
    EXPECT_EQ(CorvaneCore::trailingPhrase(text, 3, words), "and here we go");
    EXPECT_EQ(CorvaneCore::trailingPhrase("First part. Then one, two three", 2, words), "Then one, two three");
    EXPECT_EQ(CorvaneCore::trailingPhrase("one; two three four", 3, words), "two three four");
    EXPECT_EQ(CorvaneCore::trailingPhrase("First. second third", 4, words), std::nullopt);
    EXPECT_EQ(CorvaneCore::trailingPhrase("alpha beta", 1, words), "beta");
    EXPECT_EQ(CorvaneCore::trailingPhrase("", 0, words), std::nullopt);
}

TEST(SupportUtilities, readsTheDeviceIdentifierUpToTheLineEnd)
{
    TemporaryFolder folder;
    struct Case {
        std::string bytes;
        std::string expected;
    };
    // The length 12 is given explicitly because the constructor would otherwise stop at the zero
    // byte. Reading ends at that byte as well as at a line end, and a byte that is not valid UTF-8
    // becomes the replacement character.
    const std::vector<Case> cases {
        { "ThinkPad X1 Carbon Gen 9\n", "ThinkPad X1 Carbon Gen 9" },
        { std::string("Mac14,7\0junk", 12), "Mac14,7" },
        { "Bad \xFF byte\n", "Bad \xEF\xBF\xBD byte" },
        { "", "" },
    };
    for (const auto& c : cases) {
        // Binary mode keeps the bytes as written, and truncation removes the previous case. The
        // temporary stream closes at the end of the statement, before the file is read.
        std::ofstream(folder.path() / "product_name", std::ios::binary | std::ios::trunc) << c.bytes;
        EXPECT_EQ(CorvaneCore::detail::readDeviceIdentifier(folder.path() / "product_name"), c.expected);
    }
    EXPECT_EQ(CorvaneCore::detail::readDeviceIdentifier(folder.path() / "missing"), "");
    // Compares addresses, not texts: both calls must return a reference to the same stored object.
    EXPECT_EQ(&CorvaneCore::hardwareModelIdentifier(), &CorvaneCore::hardwareModelIdentifier());
}
