// TDTGreedyDecoder: the greedy loop over scripted prediction and joint networks, the largest-score rule
// and outputs off the contract.
#include "ParakeetASR/TDTGreedyDecoder.h"

#include "AudioCommon/Protocols/AudioModelError.h"
#include "ParakeetASR/IndexOfMaxFloat16.h"
#include "Platform/ModelRuntime/MLModel.h"
#include "Platform/ModelRuntime/MLModelError.h"

#include "ParakeetTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Tavrin::Testing;
using ParakeetASR::TDTGreedyDecoder;
using Platform::ModelRuntime::MLComputeUnits;
using Platform::ModelRuntime::MLModel;

namespace {

// The scripted prediction and joint networks loaded from their compiled model folders.
class TDTGreedyDecoderTest : public testing::Test {
protected:
    void SetUp() override
    {
        writeFiles(m_folder.path(), repositoryFiles(script->config, "{}"));
        m_decoder = MLModel::load(m_folder.path() / "decoder.mlmodelc", MLComputeUnits::cpuAndNeuralEngine);
        m_joint = MLModel::load(m_folder.path() / "joint.mlmodelc", MLComputeUnits::cpuAndNeuralEngine);
    }

    // Encoder output of `frames` frames whose element 0 is the frame index, as the scripted joint reads it.
    MLMultiArray encoded(std::int64_t frames, MLMultiArrayDataType type = MLMultiArrayDataType::float16) const
    {
        MLMultiArray array({ 1, frames, script->config.encoderHidden }, type);
        for (std::int64_t t = 0; t < frames; ++t)
            array.setFloatValue(static_cast<std::size_t>(t * script->config.encoderHidden), static_cast<float>(t));
        return array;
    }

    TDTGreedyDecoder::Result decode(std::int64_t frames, std::int64_t length)
    {
        TDTGreedyDecoder decoder(script->config, *m_decoder, *m_joint);
        return decoder.decode(encoded(frames), length);
    }

    std::shared_ptr<Script> script = std::make_shared<Script>();
    ScriptedNetworks m_networks { script };
    TemporaryFolder m_folder;
    std::unique_ptr<MLModel> m_decoder;
    std::unique_ptr<MLModel> m_joint;
};

} // namespace

TEST_F(TDTGreedyDecoderTest, blanksAdvanceOneFrameWithoutRunningThePredictionNetwork)
{
    const auto result = decode(6, 6);
    EXPECT_TRUE(result.tokens.empty());
    EXPECT_EQ(result.confidence, 0.0f);
    EXPECT_EQ(script->jointFrames, (std::vector<std::int64_t> { 0, 1, 2, 3, 4, 5 }));
    EXPECT_EQ(script->decoderTokens, (std::vector<std::int64_t> { 300 })) << "one run, from the blank";

    script->jointFrames.clear();
    script->decoderTokens.clear();
    EXPECT_TRUE(decode(6, 0).tokens.empty());
    EXPECT_TRUE(decode(6, -3).tokens.empty());
    EXPECT_TRUE(script->jointFrames.empty());
    EXPECT_EQ(script->decoderTokens.size(), 2u);
}

TEST_F(TDTGreedyDecoderTest, tokensFollowTheirDurationsAndFeedThePredictionNetwork)
{
    // durationBins [0, 1, 2, 3, 4]: class 0 advances one frame like class 1; class 3 skips two frames.
    script->steps[0] = { { 280, 10.0f, 0 } };
    script->steps[1] = { { 100, 30.0f, 3 } };
    script->steps[4] = { { 290, 20.0f, 2 } };
    const auto result = decode(8, 8);
    EXPECT_EQ(result.tokens, (std::vector<std::int64_t> { 280, 290 }));
    EXPECT_EQ(script->jointFrames, (std::vector<std::int64_t> { 0, 1, 4, 6, 7 }));
    // Token 100 is below 274: not output, not scored, but it still feeds the prediction network.
    EXPECT_EQ(script->decoderTokens, (std::vector<std::int64_t> { 300, 280, 100, 290 }));
    EXPECT_NEAR(result.confidence, 1.0f / (1.0f + std::exp(-1.5f)), 1e-6f);
    EXPECT_NEAR(result.confidence, 0.8176f, 1e-4f);
}

TEST_F(TDTGreedyDecoderTest, thePredictionStateAndOutputCarryFromStepToStep)
{
    script->steps[0] = { { 280, 10.0f, 1 } };
    script->steps[1] = { { 120, 10.0f, 1 } };
    decode(3, 3);
    // The scripted prediction network counts its runs in h and reports the count and its token.
    const std::vector<std::pair<float, float>> saw { { 300.0f, 1.0f }, { 280.0f, 2.0f }, { 120.0f, 3.0f } };
    EXPECT_EQ(script->jointSaw, saw);

    // A second call starts from a zero state again.
    script->jointSaw.clear();
    script->visits.clear();
    decode(1, 1);
    EXPECT_EQ(script->jointSaw, (std::vector<std::pair<float, float>> { { 300.0f, 1.0f } }));
}

TEST_F(TDTGreedyDecoderTest, everyStepMovesOnSoNoFrameIsVisitedTwice)
{
    // A joint network that never answers blank and always predicts duration 0 emits one token per
    // frame, not an endless run at the first frame.
    for (std::int64_t t = 0; t < 5; ++t)
        script->steps[t] = { { 290, 5.0f, 0 } };
    const auto result = decode(5, 5);
    EXPECT_EQ(result.tokens, std::vector<std::int64_t>(5, 290));
    EXPECT_EQ(script->jointFrames, (std::vector<std::int64_t> { 0, 1, 2, 3, 4 }));
}

TEST_F(TDTGreedyDecoderTest, aDurationJumpPastTheLastFrameEndsTheLoop)
{
    script->steps[1] = { { 280, 10.0f, 4 } };
    const auto result = decode(4, 4);
    EXPECT_EQ(result.tokens, (std::vector<std::int64_t> { 280 }));
    EXPECT_EQ(script->jointFrames, (std::vector<std::int64_t> { 0, 1 }));

    // So does a bin far beyond any length, without the frame index overflowing.
    script->config.durationBins[4] = std::numeric_limits<std::int64_t>::max();
    script->jointFrames.clear();
    script->visits.clear();
    EXPECT_EQ(decode(4, 4).tokens, (std::vector<std::int64_t> { 280 }));
    EXPECT_EQ(script->jointFrames, (std::vector<std::int64_t> { 0, 1 }));
}

TEST_F(TDTGreedyDecoderTest, tiesAfterHalfPrecisionRoundingGoToTheLowestId)
{
    // 1000.1 and 1000.2 round to the same half-precision value (steps of 0.5 there).
    script->steps[0] = { { 290, 1000.2f, 1 } };
    script->extraLogits[0] = { { 285, 1000.1f } };
    // Exactly equal maxima at 5 and 9: 5 wins (and, being below 274, only feeds the prediction network).
    script->steps[1] = { { 9, 50.0f, 1 } };
    script->extraLogits[1] = { { 5, 50.0f } };
    const auto result = decode(2, 2);
    EXPECT_EQ(result.tokens, (std::vector<std::int64_t> { 285 }));
    EXPECT_EQ(script->decoderTokens, (std::vector<std::int64_t> { 300, 285, 5 }));
}

TEST_F(TDTGreedyDecoderTest, anEncodedLengthBeyondTheFramesPresentIsCutToThem)
{
    for (std::int64_t t = 0; t < 3; ++t)
        script->steps[t] = { { 280 + t, 10.0f, 1 } };
    const auto result = decode(3, 1000);
    EXPECT_EQ(result.tokens, (std::vector<std::int64_t> { 280, 281, 282 }));
    EXPECT_EQ(script->jointFrames, (std::vector<std::int64_t> { 0, 1, 2 }));

    // Float32 encoder frames are read as well.
    script->jointFrames.clear();
    script->visits.clear();
    TDTGreedyDecoder decoder(script->config, *m_decoder, *m_joint);
    EXPECT_EQ(decoder.decode(encoded(3, MLMultiArrayDataType::float32), 3).tokens.size(), 3u);
}

TEST_F(TDTGreedyDecoderTest, shortOrMissingNetworkOutputsAreInferenceErrors)
{
    script->steps[0] = { { 280, 10.0f, 1 } };
    // A joint network declared with fewer token scores than the vocabulary needs.
    ParakeetASR::ParakeetConfig narrow = script->config;
    narrow.vocabSize = 100;
    auto manifest = jointManifest(narrow);
    manifest.write(m_folder.path() / "joint.mlmodelc");
    script->tokenLogitCount = 101;
    auto shortJoint = MLModel::load(m_folder.path() / "joint.mlmodelc", MLComputeUnits::cpuOnly);
    TDTGreedyDecoder shortDecoder(script->config, *m_decoder, *shortJoint);
    auto error = thrownBy<AudioCommon::AudioModelError>([&] { shortDecoder.decode(encoded(2), 2); });
    EXPECT_EQ(error.kind(), AudioCommon::AudioModelError::Kind::inferenceFailed);
    EXPECT_EQ(std::string(error.what()),
        "Inference failed during TDT decoding: output 'token_logits' of model "
        "'joint' holds 101 values; expected at least 301");

    // A joint network that declares no duration scores at all.
    script->tokenLogitCount.reset();
    manifest = jointManifest(script->config);
    manifest.description.outputs.pop_back();
    script->omitDurations = true;
    manifest.write(m_folder.path() / "joint.mlmodelc");
    auto blindJoint = MLModel::load(m_folder.path() / "joint.mlmodelc", MLComputeUnits::cpuOnly);
    TDTGreedyDecoder blindDecoder(script->config, *m_decoder, *blindJoint);
    error = thrownBy<AudioCommon::AudioModelError>([&] { blindDecoder.decode(encoded(2), 2); });
    EXPECT_EQ(std::string(error.what()),
        "Inference failed during TDT decoding: model 'joint' has no output 'duration_logits'");

    // A failing prediction passes the runtime's error on.
    script->omitDurations = false;
    script->jointThrows = true;
    EXPECT_THROW(decode(2, 2), Platform::ModelRuntime::MLModelError);
}

TEST(IndexOfMaxFloat16, findsTheFirstLargestValueOnBothPaths)
{
    struct Case {
        std::vector<float> values;
        std::size_t expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        { { 1, 3, 2 }, 1 },
        { { 3, 1, 3 }, 0 },
        { { 1, 2.0001f, 2.0002f }, 1 },
        { { nan, 5, 7 }, 0 },
        { { 1, nan, 0.5f }, 0 },
        { { -inf, -1, -2 }, 1 },
        { { 0, inf, inf }, 1 },
    };
    for (const Case& c : cases) {
        for (std::size_t length : { std::size_t(3), std::size_t(40) }) {
            // The long form repeats the pattern after filler below every value, so both paths see it.
            std::vector<float> values = c.values;
            values.resize(length, -1000.0f);
            MLMultiArray array({ 1, static_cast<std::int64_t>(length) }, MLMultiArrayDataType::float16);
            array.setFloatValues(values);
            std::vector<float> scratch(length);
            const std::size_t scalar = ParakeetASR::indexOfMaxFloat16(array, length);
            const std::size_t vector = ParakeetASR::indexOfMaxFloat16(array, length, scratch);
            EXPECT_EQ(scalar, c.expected) << ::testing::PrintToString(c.values) << " length " << length;
            EXPECT_EQ(vector, c.expected) << ::testing::PrintToString(c.values) << " length " << length;
        }
    }
    // Only the first `count` values count.
    MLMultiArray array({ 4 }, MLMultiArrayDataType::float16);
    array.setFloatValues(std::vector<float> { 1, 2, 3, 9 });
    EXPECT_EQ(ParakeetASR::indexOfMaxFloat16(array, 3), 2u);
}
