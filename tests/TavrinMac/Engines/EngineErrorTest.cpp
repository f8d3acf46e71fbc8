#include "TavrinMac/Engines/EngineError.h"
#include "TavrinMac/Engines/EngineDownloadError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TavrinMac;

TEST(EngineError, describesEachCaseWithItsFixedText)
{
    EXPECT_STREQ(EngineError::modelNotLoaded().what(), "Speech model not loaded");
    EXPECT_STREQ(EngineError::transcriptionTimeout().what(), "Transcription timed out");
    EXPECT_STREQ(EngineError::transcriptionFailed().what(), "Transcription failed");
    EXPECT_EQ(EngineError::modelNotLoaded(), EngineError(EngineError::Kind::modelNotLoaded));
    EXPECT_FALSE(EngineError::modelNotLoaded() == EngineError::transcriptionFailed());
}

TEST(EngineDownloadError, describesEachCaseWithItsUserFacingText)
{
    const std::vector<std::pair<EngineDownloadError, std::string>> cases {
        { EngineDownloadError::insufficientSpace(2'000'000'000, 500'000'000),
            "Not enough storage: 2 GB needed, 500 MB free." },
        { EngineDownloadError::unsupportedLocale("tlh"),
            "This language isn't supported by the on-device speech recognizer." },
        { EngineDownloadError::unknown("disk on fire"), "Download failed: disk on fire" },
        { EngineDownloadError::network(), "Download failed. Check your internet connection and try again." },
        { EngineDownloadError::cancelled(), "Download cancelled." },
        { EngineDownloadError::unsupportedDevice(), "This model isn't supported on your device." },
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(std::string(error.what()), text);
}

TEST(EngineDownloadError, equalityComparesPayloadsNotDescriptions)
{
    auto german = EngineDownloadError::unsupportedLocale("de_DE");
    auto french = EngineDownloadError::unsupportedLocale("fr_FR");
    EXPECT_EQ(german.description(), french.description());
    EXPECT_FALSE(german == french);
    EXPECT_EQ(german, EngineDownloadError::unsupportedLocale("de_DE"));

    // 2,000,000,001 and 2,000,000,000 read alike ("2 GB") but are different errors.
    auto exact = EngineDownloadError::insufficientSpace(2'000'000'000, 500'000'000);
    auto oneMore = EngineDownloadError::insufficientSpace(2'000'000'001, 500'000'000);
    EXPECT_EQ(exact.description(), oneMore.description());
    EXPECT_FALSE(exact == oneMore);
    EXPECT_FALSE(EngineDownloadError::unknown("x") == EngineDownloadError::unknown("X"));
    EXPECT_FALSE(EngineDownloadError::network() == EngineDownloadError::cancelled());
}
