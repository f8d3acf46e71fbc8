/*
 * Pins the values DecodingOptions takes when arguments are left out, and checks that a given
 * argument wins even when it is zero or false.
 */
#include "Ventriq/DecodingOptions.h"

#include <gtest/gtest.h>

using Ventriq::DecodingOptions;

TEST(DecodingOptions, absentArgumentsFollowTheirRulesAndGivenOnesAreKept)
{
    DecodingOptions defaults;
    EXPECT_FALSE(defaults.detectLanguage);
    EXPECT_TRUE(defaults.supressTokens.empty());
    EXPECT_EQ(defaults.concurrentWorkerCount, 16);
    EXPECT_FALSE(defaults.language);
    EXPECT_EQ(defaults.compressionRatioThreshold, 2.4f);
    EXPECT_EQ(defaults.logProbThreshold, -1.0f);
    EXPECT_EQ(defaults.firstTokenLogProbThreshold, -1.5f);
    EXPECT_EQ(defaults.noSpeechThreshold, 0.6f);
    EXPECT_EQ(defaults.windowClipTime, 1.0f);
    EXPECT_EQ(defaults.sampleLength, 224);
    EXPECT_EQ(defaults.topK, 5);
    EXPECT_EQ(defaults.temperatureFallbackCount, 5);
    EXPECT_EQ(defaults.temperatureIncrementOnFallback, 0.2f);
    EXPECT_EQ(defaults.temperature, 0.0f);
    EXPECT_FALSE(defaults.chunkingStrategy);

    // Left out, detectLanguage becomes the opposite of usePrefillPrompt: without a forced prompt
    // the language has to be detected. An explicit false is kept, so absent and false must stay
    // distinct.
    EXPECT_TRUE(DecodingOptions({ .usePrefillPrompt = false }).detectLanguage);
    EXPECT_FALSE(DecodingOptions({ .usePrefillPrompt = false, .detectLanguage = false }).detectLanguage);
    // Zero is a given value here and does not fall back to 16.
    EXPECT_EQ(DecodingOptions({ .concurrentWorkerCount = 0 }).concurrentWorkerCount, 0);
    EXPECT_EQ(DecodingOptions({ .supressTokens = std::vector<std::int64_t> { 7 } }).supressTokens,
        std::vector<std::int64_t> { 7 });
}
