// ParakeetConfig: the built-in default and config.json decoding, encoding and checking.
#include "ParakeetASR/ParakeetConfig.h"

#include "AudioCommon/Protocols/AudioModelError.h"

#include "ParakeetTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <sstream>

using ParakeetASR::ParakeetConfig;
using Json = nlohmann::json;

namespace {

// Writes the built-in default as JSON, replaces or adds one member and returns the text. A case
// built this way differs from a configuration that decodes in that member alone, so a refusal can
// be put down to it.
std::string withMember(const std::string& name, const Json& value)
{
    Json root = Json::parse(ParakeetConfig::defaultConfig.toJson());
    root[name] = value;
    return root.dump();
}

// Erasing a name that is not there does nothing, so a misspelt name would yield the complete
// default and the expected exception would not come.
std::string withoutMember(const std::string& name)
{
    Json root = Json::parse(ParakeetConfig::defaultConfig.toJson());
    root.erase(name);
    return root.dump();
}

} // namespace

TEST(ParakeetConfig, theDefaultHoldsTheBuiltInValuesAndSurvivesARoundTripThroughJson)
{
    const ParakeetConfig& config = ParakeetConfig::defaultConfig;
    EXPECT_EQ(config.numMelBins, 128);
    EXPECT_EQ(config.sampleRate, 16000);
    EXPECT_EQ(config.nFFT, 512);
    EXPECT_EQ(config.hopLength, 160);
    EXPECT_EQ(config.winLength, 400);
    // The comparison is exact, so the literal needs its f suffix: 0.97 as a double is a different
    // value.
    EXPECT_EQ(config.preEmphasis, 0.97f);
    EXPECT_EQ(config.encoderHidden, 1024);
    EXPECT_EQ(config.encoderLayers, 24);
    EXPECT_EQ(config.subsamplingFactor, 8);
    EXPECT_EQ(config.decoderHidden, 640);
    EXPECT_EQ(config.decoderLayers, 2);
    EXPECT_EQ(config.vocabSize, 8192);
    // Token ids run from 0 to 8191 and the blank takes the next one, which is why the joint
    // network's contract has vocabSize + 1 = 8193 logits.
    EXPECT_EQ(config.blankTokenId, 8192);
    EXPECT_EQ(config.numDurationBins, 5);
    EXPECT_EQ(config.durationBins, (std::vector<std::int64_t> { 0, 1, 2, 3, 4 }));

    const Json encoded = Json::parse(config.toJson());
    // One member for each field checked above; a field added to the encoding has to be added here
    // too.
    EXPECT_EQ(encoded.size(), 15u);
    EXPECT_EQ(ParakeetConfig::fromJson(config.toJson()), config);
}

TEST(ParakeetConfig, aFileWithFurtherMembersDecodesItsOwnFifteen)
{
    // The shared small model's config.json also carries the network's own settings under other names.
    std::ifstream file(Tavrin::Testing::testDataDir() / "fixtures/parakeet/tiny-random/config.json");
    // If the fixture cannot be opened, this stays empty and the test fails in fromJson rather than
    // at the open.
    std::stringstream text;
    text << file.rdbuf();
    const ParakeetConfig config = ParakeetConfig::fromJson(text.str());
    EXPECT_EQ(config.encoderHidden, 64);
    EXPECT_EQ(config.decoderHidden, 32);
    EXPECT_EQ(config.vocabSize, 40);
    EXPECT_EQ(config.blankTokenId, 40);
    EXPECT_EQ(config.preEmphasis, 0.97f);
}

TEST(ParakeetConfig, missingOrMistypedMembersFailWithTheJsonReadersError)
{
    // 160.5 must be refused, not cut to 160, and 18446744073709551615 does not fit a signed 64-bit
    // integer, where a plain cast would give -1. Array elements are type-checked as well, hence
    // the "2" among numbers.
    const std::string cases[] = {
        withoutMember("durationBins"),
        withoutMember("numMelBins"),
        withMember("hopLength", "160"),
        withMember("hopLength", 160.5),
        withMember("preEmphasis", "0.97"),
        withMember("durationBins", Json::array({ 0, 1, "2" })),
        withMember("durationBins", 4),
        withMember("vocabSize", 18446744073709551615ull),
        "[1, 2]",
        "{\"numMelBins\": ",
    };
    // This is the common base of the library's parse, type and missing-key errors, so broken
    // syntax and absent members both satisfy it.
    for (const std::string& json : cases)
        EXPECT_THROW(ParakeetConfig::fromJson(json), nlohmann::json::exception) << json;
    // Names are matched exactly.
    Json snake = Json::parse(withoutMember("numMelBins"));
    snake["num_mel_bins"] = 128;
    EXPECT_THROW(ParakeetConfig::fromJson(snake.dump()), nlohmann::json::exception);
}

TEST(ParakeetConfig, valuesTheFrontEndAndDecoderCannotWorkWithAreRefused)
{
    // The other members keep their defaults, so some limits are relative: winLength 513 exceeds
    // nFFT 512, numDurationBins 6 disagrees with the five durationBins, and blankTokenId
    // 4294967296 is 2^32, which would become 0 if narrowed to 32 bits.
    const std::pair<std::string, Json> cases[] = {
        { "hopLength", 0 },
        { "winLength", 513 },
        { "winLength", 0 },
        { "numMelBins", 0 },
        { "sampleRate", -16000 },
        { "encoderHidden", 0 },
        { "decoderLayers", 0 },
        { "numDurationBins", 6 },
        { "numDurationBins", 0 },
        { "blankTokenId", 4294967296ll },
        { "vocabSize", -1 },
        // Sizes that each pass "at least 1" but ask the front end or decoder for gigabytes, or overflow.
        { "numMelBins", 4194304 },
        { "numMelBins", 9223372036854775807ll },
        { "sampleRate", 2147483647 },
        { "nFFT", 1024 },
        { "nFFT", 300 }, // below the 400-sample window
        { "hopLength", 513 },
        { "encoderHidden", 1ll << 40 },
        { "encoderLayers", 0 },
        { "encoderLayers", 100000 },
        { "subsamplingFactor", 4 },
        { "decoderHidden", 1 << 20 },
        { "decoderLayers", 1000 },
        { "vocabSize", 0 },
        { "vocabSize", 1 << 30 },
        { "blankTokenId", 8193 },
        { "durationBins", Json::array() },
        { "durationBins", Json::array({ 0, 1, 2, 3, -1 }) },
        { "durationBins", Json::array({ 0, 1, 2, 3, 1 << 30 }) },
        { "durationBins", Json(std::vector<int>(65, 1)) },
        // Beyond float's range (infinity, and null once written back), or beyond any filter.
        { "preEmphasis", 1e39 },
        { "preEmphasis", -1e39 },
        { "preEmphasis", 1.5 },
    };
    for (const auto& [name, value] : cases) {
        // A try block instead of EXPECT_THROW, because the caught error's kind and message are
        // examined too. A JSON library exception is not caught here and fails the test.
        try {
            ParakeetConfig::fromJson(withMember(name, value));
            // Reached only when nothing was thrown; the failure is non-fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << name << " = " << value << " accepted";
        } catch (const AudioCommon::AudioModelError& error) {
            EXPECT_EQ(error.kind(), AudioCommon::AudioModelError::Kind::invalidConfiguration);
            EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
        }
    }
    // The largest window and a negative pre-emphasis are fine, and the bounds themselves.
    EXPECT_EQ(ParakeetConfig::fromJson(withMember("winLength", 512)).winLength, 512);
    // The JSON value is an integer, so a float member takes any JSON number.
    EXPECT_EQ(ParakeetConfig::fromJson(withMember("preEmphasis", -1)).preEmphasis, -1.0f);
    EXPECT_EQ(ParakeetConfig::fromJson(withMember("numMelBins", 512)).numMelBins, 512);
    // Equal to the default winLength of 400: the window may fill the transform but not exceed it.
    EXPECT_EQ(ParakeetConfig::fromJson(withMember("nFFT", 400)).nFFT, 400);
    const ParakeetConfig tiny = ParakeetConfig::fromJson(withMember("preEmphasis", 1e-39));
    // 1e-39 lies below float's smallest normal value. Had it become non-finite, the library would
    // write null and get<double>() would throw.
    EXPECT_TRUE(std::isfinite(Json::parse(tiny.toJson())["preEmphasis"].get<double>()));
}
