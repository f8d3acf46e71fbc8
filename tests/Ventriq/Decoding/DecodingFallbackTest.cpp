#include "Ventriq/Decoding/DecodingFallback.h"

#include "Ventriq/Results/DecodingOptions.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Ventriq;

TEST(DecodingFallback, theFirstTestThatAppliesDecidesAndEqualValuesDoNotTrigger)
{
    const DecodingOptions defaults; // no-speech 0.6, compression ratio 2.4, log-probability -1.0
    const DecodingOptions noLogProbThreshold({ .logProbThreshold = std::nullopt });
    const DecodingOptions noThresholds({ .compressionRatioThreshold = std::nullopt,
        .logProbThreshold = std::nullopt,
        .noSpeechThreshold = std::nullopt });
    const DecodingOptions noSpeechOnly({ .compressionRatioThreshold = std::nullopt, .logProbThreshold = std::nullopt });
    const float nan = std::nanf("");

    struct Case {
        const char* what;
        const DecodingOptions& options;
        bool firstTokenTooLow;
        float noSpeech;
        float compression;
        float avgLogProb;
        std::optional<std::pair<bool, std::string>> decision;
    };
    const Case cases[] = {
        { "silence stops further tests", defaults, false, 0.7f, 3.0f, -2.0f, { { false, "silence" } } },
        { "first token wins over all", defaults, true, 0.9f, 3.0f, -2.0f, { { true, "firstTokenLogProbThreshold" } } },
        { "no-speech at its threshold is not silence", defaults, false, 0.6f, 3.0f, -2.0f,
            { { true, "compressionRatioThreshold" } } },
        { "ratio at its threshold, low log-prob", defaults, false, 0.1f, 2.4f, -2.0f,
            { { true, "logProbThreshold" } } },
        { "ratio at its threshold, no log-prob threshold", noLogProbThreshold, false, 0.1f, 2.4f, -50.0f,
            std::nullopt },
        { "log-prob at its threshold", defaults, false, 0.1f, 1.0f, -1.0f, std::nullopt },
        { "every value NaN", defaults, false, nan, nan, nan, std::nullopt },
        { "NaN log-prob after passing tests", defaults, false, 0.1f, 1.0f, nan, std::nullopt },
        { "no thresholds at all", noThresholds, false, 0.99f, 100.0f, -50.0f, std::nullopt },
        { "no thresholds but the first-token flag", noThresholds, true, 0.0f, 0.0f, 0.0f,
            { { true, "firstTokenLogProbThreshold" } } },
        { "only silence tested", noSpeechOnly, false, 0.61f, 100.0f, -50.0f, { { false, "silence" } } },
    };
    for (const Case& c : cases) {
        const std::optional<DecodingFallback> fallback
            = DecodingFallback::make(c.options, c.firstTokenTooLow, c.noSpeech, c.compression, c.avgLogProb);
        ASSERT_EQ(fallback.has_value(), c.decision.has_value()) << c.what;
        if (fallback) {
            EXPECT_EQ(fallback->needsFallback, c.decision->first) << c.what;
            EXPECT_EQ(fallback->fallbackReason, c.decision->second) << c.what;
        }
    }
}
