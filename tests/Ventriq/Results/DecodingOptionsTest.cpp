/*
 * Checks how decoding options fill in absent arguments, travel through JSON and turn clip times
 * into sample ranges. Defaults belong to construction only: an argument left out gets its default
 * there, while decoding leaves an absent optional field empty and rejects an absent plain one. The
 * JSON tests start from the encoding of default options and change single keys, so the exact
 * default encoding is the base the rejection cases rest on. The clip tests need no JSON and call
 * makeSeekClips directly.
 */
#include "Ventriq/Results/DecodingOptions.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

using Ventriq::DecodingOptions;

// Three arguments have defaults worked out when they are absent: language detection, the
// suppressed tokens and the worker count. The thresholds are optionals that still start with a
// value, so comparing them with a plain float also proves they are set.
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

    // Without a prefill prompt, language detection turns itself on, unless the caller has passed
    // an explicit false.
    EXPECT_TRUE(DecodingOptions({ .usePrefillPrompt = false }).detectLanguage);
    EXPECT_FALSE(DecodingOptions({ .usePrefillPrompt = false, .detectLanguage = false }).detectLanguage);
    // Zero is a given value, not an absent one, so it isn't replaced by 16.
    EXPECT_EQ(DecodingOptions({ .concurrentWorkerCount = 0 }).concurrentWorkerCount, 0);
    EXPECT_EQ(DecodingOptions({ .supressTokens = std::vector<std::int64_t> { 7 } }).supressTokens,
        std::vector<std::int64_t> { 7 });
}

// Key order is part of the contract, since the dumped text is compared as a whole. Empty optionals
// such as language, maxWindowSeek and chunkingStrategy are left out rather than written as null,
// which is why 22 keys appear for the 28 fields. Floats must print in short form, 0.2 and not the
// digits of the nearest double.
TEST(DecodingOptions, theDefaultsEncodeToTwentyTwoKeysInFieldOrder)
{
    const std::string expected
        = R"({"verbose":false,"task":{"transcribe":{}},"temperature":0.0,"temperatureIncrementOnFallback":0.2,)"
          R"("temperatureFallbackCount":5,"sampleLength":224,"topK":5,"usePrefillPrompt":true,"usePrefillCache":true,)"
          R"("detectLanguage":false,"skipSpecialTokens":false,"withoutTimestamps":false,"wordTimestamps":false,)"
          R"("clipTimestamps":[],"windowClipTime":1.0,"suppressBlank":false,"supressTokens":[],)"
          R"("compressionRatioThreshold":2.4,"logProbThreshold":-1.0,"firstTokenLogProbThreshold":-1.5,)"
          R"("noSpeechThreshold":0.6,"concurrentWorkerCount":16})";
    CorvaneCore::Json json = DecodingOptions().toJson();
    EXPECT_EQ(json.dump(), expected);
    EXPECT_EQ(json.size(), 22u);
}

TEST(DecodingOptions, decodingRequiresEveryPlainFieldAndRejectsWrongTypes)
{
    using Kind = CorvaneCore::JsonCodingError::Kind;
    struct Case {
        std::string key;
        std::optional<CorvaneCore::Json> value; // nothing: the key is removed
        Kind kind;
    };
    // A missing plain field gives keyNotFound and a value of the wrong JSON type gives
    // typeMismatch; the number 1 doesn't pass for a bool. A task object must hold exactly one
    // known key, so both two tasks and an unknown one are mismatches. An unknown chunkingStrategy
    // string has the right type but no matching value, hence dataCorrupted.
    const std::vector<Case> cases {
        { "concurrentWorkerCount", std::nullopt, Kind::keyNotFound },
        { "supressTokens", std::nullopt, Kind::keyNotFound },
        { "verbose", std::nullopt, Kind::keyNotFound },
        { "task", std::nullopt, Kind::keyNotFound },
        { "topK", CorvaneCore::Json("5"), Kind::typeMismatch },
        { "usePrefillPrompt", CorvaneCore::Json(1), Kind::typeMismatch },
        { "clipTimestamps", CorvaneCore::Json::parse("[\"1\"]"), Kind::typeMismatch },
        { "language", CorvaneCore::Json(7), Kind::typeMismatch },
        { "task", CorvaneCore::Json::parse(R"({"transcribe":{},"translate":{}})"), Kind::typeMismatch },
        { "task", CorvaneCore::Json::parse(R"({"summarise":{}})"), Kind::typeMismatch },
        { "chunkingStrategy", CorvaneCore::Json("silence"), Kind::dataCorrupted },
    };
    for (const auto& c : cases) {
        // A new encoding for each case keeps one case's damage out of the next. Assigning through
        // the key also adds language and chunkingStrategy, which the default encoding doesn't
        // contain.
        CorvaneCore::Json json = DecodingOptions().toJson();
        if (c.value)
            json[c.key] = *c.value;
        else
            json.erase(c.key);
        try {
            DecodingOptions::fromJson(json);
            // This failure doesn't end the test, so the remaining cases still run and one pass
            // lists all the keys wrongly accepted.
            ADD_FAILURE() << c.key << " should be rejected";
        } catch (const CorvaneCore::JsonCodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.key;
        }
    }
    CorvaneCore::Json twoTasks = DecodingOptions().toJson();
    twoTasks["task"] = CorvaneCore::Json::parse(R"({"transcribe":{},"translate":{}})");
    try {
        DecodingOptions::fromJson(twoTasks);
        ADD_FAILURE() << "two tasks should be rejected";
    } catch (const CorvaneCore::JsonCodingError& error) {
        EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
    }
}

// An erased key and an explicit null both decode to nullopt, not to the constructor's 0.6 and
// -1.0. Unknown keys are skipped, also inside the task object: "other" doesn't count as a second
// task, and the contents of "translate" are ignored.
TEST(DecodingOptions, decodingAppliesNoDefaultsToAbsentOptionalFields)
{
    CorvaneCore::Json json = DecodingOptions().toJson();
    json.erase("noSpeechThreshold");
    json["logProbThreshold"] = nullptr;
    json["unknownKey"] = 3;
    json["task"] = CorvaneCore::Json::parse(R"({"translate":{"ignored":1},"other":2})");
    DecodingOptions decoded = DecodingOptions::fromJson(json);
    EXPECT_EQ(decoded.noSpeechThreshold, std::nullopt);
    EXPECT_EQ(decoded.logProbThreshold, std::nullopt);
    EXPECT_EQ(decoded.language, std::nullopt);
    EXPECT_EQ(decoded.task, Ventriq::DecodingTask::translate);
    EXPECT_EQ(decoded.compressionRatioThreshold, 2.4f);
}

TEST(DecodingOptions, roundTripsEveryFieldThroughJson)
{
    // The values differ from the defaults almost throughout, so a field that decoding dropped or
    // reset would show. logProbThreshold is passed as nullopt on purpose: leaving it out would
    // give -1.0.
    DecodingOptions options({ .verbose = true,
        .task = Ventriq::DecodingTask::translate,
        .language = "de",
        .temperature = 0.4f,
        .temperatureIncrementOnFallback = 0.1f,
        .temperatureFallbackCount = 2,
        .sampleLength = 100,
        .topK = 3,
        .usePrefillPrompt = false,
        .usePrefillCache = false,
        .detectLanguage = true,
        .skipSpecialTokens = true,
        .withoutTimestamps = true,
        .wordTimestamps = true,
        .maxInitialTimestamp = 1.5f,
        .maxWindowSeek = 160'000,
        .clipTimestamps = { 0.5f, 2.25f },
        .windowClipTime = 0.5f,
        .promptTokens = std::vector<std::int64_t> { 1, 2 },
        .prefixTokens = std::vector<std::int64_t> { 3 },
        .suppressBlank = true,
        .supressTokens = std::vector<std::int64_t> { 220 },
        .compressionRatioThreshold = 2.0f,
        .logProbThreshold = std::nullopt,
        .firstTokenLogProbThreshold = -2.0f,
        .noSpeechThreshold = 0.5f,
        .concurrentWorkerCount = 4,
        .chunkingStrategy = Ventriq::ChunkingStrategy::vad });
    // Going through dump and parse tests the written text, not just the JSON object in memory.
    DecodingOptions decoded = DecodingOptions::fromJson(CorvaneCore::Json::parse(options.toJson().dump()));
    EXPECT_EQ(decoded.toJson(), options.toJson());
    // Equal encodings can't reveal a field that toJson leaves out on both sides, so some values
    // are also compared directly.
    EXPECT_EQ(decoded.chunkingStrategy, Ventriq::ChunkingStrategy::vad);
    EXPECT_EQ(decoded.maxWindowSeek, 160'000);
    EXPECT_EQ(decoded.temperature, 0.4f);
}

TEST(DecodingOptions, clipTimesBecomeSampleRangesInPairs)
{
    using Clips = std::vector<std::pair<std::int64_t, std::int64_t>>;
    struct Case {
        std::vector<float> times;
        std::int64_t total;
        Clips expected;
    };
    // Times are multiplied by 16'000 and paired as start and end; an odd last time runs to the
    // total, and no times at all mean the whole audio. For example 1, 2 and 5 seconds of 200'000
    // samples give 16'000 to 32'000 and 80'000 to 200'000. Pairs are neither sorted nor clamped,
    // so a reversed or negative range comes through as it is. Halves round away from zero: 2.5
    // becomes 3 and -2.5 becomes -3.
    const std::vector<Case> cases {
        { {}, 480'000, { { 0, 480'000 } } },
        { { 2.5f }, 100'000, { { 40'000, 100'000 } } },
        { { 1.0f, 2.0f, 5.0f }, 200'000, { { 16'000, 32'000 }, { 80'000, 200'000 } } },
        { { 0.5f, 0.25f }, 480'000, { { 8'000, 4'000 } } },
        { { 0.00015625f, 1.0f }, 480'000, { { 3, 16'000 } } },
        { { -0.00015625f }, 10, { { -3, 10 } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodingOptions({ .clipTimestamps = c.times }).makeSeekClips(c.total), c.expected);

    const float infinity = std::numeric_limits<float>::infinity();
    EXPECT_THROW(DecodingOptions({ .clipTimestamps = { infinity } }).makeSeekClips(10), std::domain_error);
    // 1e30 is finite, but its sample position of 1.6e34 doesn't fit in 64 bits, so it must be
    // refused like infinity.
    EXPECT_THROW(DecodingOptions({ .clipTimestamps = { 1e30f } }).makeSeekClips(10), std::domain_error);
}
