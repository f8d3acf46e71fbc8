// SileroVADModel: per-chunk probabilities of both variants against the reference, stream state,
// whole-buffer detection and unloading.
#include "SpeechVAD/VAD/SileroVADModel.h"

#include "Platform/Tensor/Safetensors.h"
#include "SpeechVAD/VAD/SileroCompiledModel.h"
#include "SpeechVAD/VAD/StreamingVADProcessor.h"

#include "Support/SileroTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using namespace SpeechVAD;
using Tavrin::Testing::loadModel;

namespace {

struct Variant {
    SileroVADEngine engine;
    // The compiled model runs in float16; the tensor network in float32.
    float tolerance;
};

void PrintTo(const Variant& variant, std::ostream* out) { *out << rawValue(variant.engine); }

std::string variantName(const testing::TestParamInfo<Variant>& info)
{
    return std::string(rawValue(info.param.engine));
}

// Probabilities of consecutive whole chunks of `samples` from the current state.
std::vector<float> scoreChunks(SileroVADModel& model, std::span<const float> samples, std::size_t chunks)
{
    std::vector<float> probabilities;
    for (std::size_t i = 0; i < chunks; ++i)
        probabilities.push_back(model.processChunk(samples.subspan(i * 512, 512)));
    return probabilities;
}

class SileroVariant : public testing::TestWithParam<Variant> { };

} // namespace

TEST_P(SileroVariant, reproducesTheReferenceProbabilitiesOfEveryChunk)
{
    const std::vector<float> reference = Tavrin::Testing::referenceProbabilities();
    ASSERT_EQ(reference.size(), 348u) << "fixture missing or changed";
    const std::vector<float> audio = Tavrin::Testing::loadWav(Tavrin::Testing::speechWav());
    ASSERT_EQ(audio.size() / 512, reference.size());

    auto model = loadModel(GetParam().engine);
    const std::vector<float> probabilities = scoreChunks(*model, audio, reference.size());
    float worst = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        EXPECT_NEAR(probabilities[i], reference[i], GetParam().tolerance) << "chunk " << i;
        worst = std::max(worst, std::abs(probabilities[i] - reference[i]));
    }
    RecordProperty("worstDeviation", std::to_string(worst));
}

INSTANTIATE_TEST_SUITE_P(SileroVADModel, SileroVariant,
    testing::Values(Variant { SileroVADEngine::mlx, 1e-4f }, Variant { SileroVADEngine::coreml, 5e-3f }), variantName);

// The compiled kernel takes its spectrum from an FFT when the filters are the windowed Fourier basis
// the network was trained with (the reference test above); any other filters are multiplied as they
// are, and must give what the float32 network gives with the same weights.
TEST(SileroCompiledModel, filtersOtherThanTheFourierBasisAreUsedAsTheyAre)
{
    Tavrin::Testing::TemporaryFolder folder;
    const std::filesystem::path edited = folder.path() / "mlx" / "model.safetensors";
    auto tensors = Platform::Tensor::Safetensors::load(Tavrin::Testing::weightsFile()).tensors;
    const Platform::Tensor::Tensor& stft = tensors.at("stft.weight");
    std::vector<float> filters = stft.toFloats();
    // Each filter a little stronger than the last: no longer a Fourier basis, still a working network.
    for (std::size_t i = 0; i < filters.size(); ++i)
        filters[i] *= 1.0f + 0.1f * static_cast<float>(i / 256) / 258.0f;
    tensors.insert_or_assign("stft.weight", Platform::Tensor::Tensor::fromVector(filters, stft.shape()));
    std::filesystem::create_directories(edited.parent_path());
    Platform::Tensor::Safetensors::save(edited, tensors);
    SileroCompiledModel::make(edited, folder.path() / "coreml" / SileroCompiledModel::folderName);

    auto reference = SileroVADModel::load(folder.path() / "mlx", "test/silero", SileroVADEngine::mlx);
    auto compiled = SileroVADModel::load(folder.path() / "coreml", "test/silero", SileroVADEngine::coreml);
    const std::vector<float> audio = Tavrin::Testing::loadWav(Tavrin::Testing::speechWav());
    const std::vector<float> expected = scoreChunks(*reference, audio, 120);
    const std::vector<float> actual = scoreChunks(*compiled, audio, 120);
    const std::vector<float> unedited = scoreChunks(*loadModel(SileroVADEngine::mlx), audio, 120);
    float change = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i], expected[i], 5e-3f) << "chunk " << i;
        change = std::max(change, std::abs(expected[i] - unedited[i]));
    }
    EXPECT_GT(change, 1e-3f) << "the edit must make a difference for the test to mean anything";
}

TEST_P(SileroVariant, resetStateStartsTheStreamAfresh)
{
    const std::vector<float> audio = Tavrin::Testing::loadWav(Tavrin::Testing::speechWav());
    auto model = loadModel(GetParam().engine);
    const std::vector<float> first = scoreChunks(*model, audio, 60);
    model->resetState();
    EXPECT_EQ(scoreChunks(*model, audio, 60), first);
}

TEST_P(SileroVariant, segmentsOfTheSpokenRecordingStreamedAndWhole)
{
    const std::vector<float> audio = Tavrin::Testing::loadWav(Tavrin::Testing::speechWav());
    const std::vector<std::pair<float, float>> expected = { { 0.896f, 4.672f }, { 6.72f, 9.28f }, { 9.44f, 10.08f } };
    auto expectSpeech = [&](const std::vector<AudioCommon::SpeechSegment>& segments, const char* how) {
        ASSERT_EQ(segments.size(), expected.size()) << how;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_NEAR(segments[i].startTime, expected[i].first, 1e-5) << how << " segment " << i;
            EXPECT_NEAR(segments[i].endTime, expected[i].second, 1e-5) << how << " segment " << i;
        }
    };
    auto model = loadModel(GetParam().engine);

    StreamingVADProcessor processor(model, VADConfig::sileroDefault);
    processor.reset();
    std::vector<VADEvent> events;
    // Capture-sized pieces that do not line up with chunks, then the end of the recording.
    for (std::size_t start = 0; start < audio.size(); start += 1000) {
        const std::size_t count = std::min<std::size_t>(1000, audio.size() - start);
        for (const VADEvent& event : processor.process(std::span(audio).subspan(start, count)))
            events.push_back(event);
    }
    for (const VADEvent& event : processor.flush())
        events.push_back(event);
    std::vector<AudioCommon::SpeechSegment> streamed;
    for (const VADEvent& event : events) {
        if (event.kind() == VADEvent::Kind::speechEnded)
            streamed.push_back(event.segment());
    }
    EXPECT_EQ(events.size(), 2 * streamed.size()) << "every segment is announced by its start";
    expectSpeech(streamed, "streamed");

    expectSpeech(model->detectSpeech(audio, 16000, VADConfig::sileroDefault), "whole buffer");
    expectSpeech(model->detectSpeech(audio, 16000), "whole buffer, default thresholds");
}

TEST_P(SileroVariant, wholeBufferDetectionResamplesOtherRatesFirst)
{
    const std::vector<float> audio = Tavrin::Testing::loadWav(Tavrin::Testing::speechWav());
    const std::vector<float> at48k = AudioCommon::AudioFileLoader::resample(audio, 16000, 48000);
    ASSERT_GT(at48k.size(), 2 * audio.size());
    auto model = loadModel(GetParam().engine);

    const auto reference = model->detectSpeech(audio, 16000);
    const auto resampled = model->detectSpeech(at48k, 48000);
    ASSERT_EQ(resampled.size(), reference.size());
    for (std::size_t i = 0; i < reference.size(); ++i) {
        // Band-limited resampling there and back may move a boundary by one chunk.
        EXPECT_NEAR(resampled[i].startTime, reference[i].startTime, 0.033) << "segment " << i;
        EXPECT_NEAR(resampled[i].endTime, reference[i].endTime, 0.033) << "segment " << i;
    }
}

// After whole-buffer detection the stream state is that of the chunks it scored, so a probe chunk
// scores exactly as after feeding those chunks by hand: whole chunks, then the rest padded with zeros.
TEST_P(SileroVariant, wholeBufferDetectionScoresWholeChunksAndPadsOnlyARest)
{
    const std::vector<float> audio = Tavrin::Testing::loadWav(Tavrin::Testing::speechWav());
    // Speech, so that every chunk leaves its mark on the state.
    const std::span<const float> speech = std::span(audio).subspan(16000);
    const std::span<const float> probeChunk = std::span(audio).subspan(48000, 512);
    auto model = loadModel(GetParam().engine);

    auto probeAfterFeeding = [&](std::size_t wholeChunks, std::size_t rest) {
        model->resetState();
        scoreChunks(*model, speech, wholeChunks);
        if (rest > 0) {
            std::vector<float> padded(512, 0.0f);
            std::copy_n(speech.begin() + static_cast<std::ptrdiff_t>(wholeChunks * 512), rest, padded.begin());
            model->processChunk(padded);
        }
        return model->processChunk(probeChunk);
    };

    struct Case {
        std::size_t samples;
        std::size_t wholeChunks;
        std::size_t rest;
    };
    for (const Case& c : { Case { 0, 0, 0 }, Case { 100, 0, 100 }, Case { 1024, 2, 0 }, Case { 1025, 2, 1 } }) {
        SCOPED_TRACE(c.samples);
        // Leave some other state behind first: detection must start from a reset.
        scoreChunks(*model, audio, 5);
        const auto segments = model->detectSpeech(speech.first(c.samples), 16000);
        const float afterDetection = model->processChunk(probeChunk);
        EXPECT_EQ(afterDetection, probeAfterFeeding(c.wholeChunks, c.rest));
        if (c.samples == 0) {
            EXPECT_TRUE(segments.empty());
        }
        // The probe tells the cases apart: one chunk more or less changes it.
        EXPECT_NE(afterDetection, probeAfterFeeding(c.wholeChunks + 1, 0));
    }
}

TEST_P(SileroVariant, unloadReleasesTheModelAndLeavesSilence)
{
    const std::vector<float> audio = Tavrin::Testing::loadWav(Tavrin::Testing::speechWav());
    const std::span<const float> speechChunk = std::span(audio).subspan(48000, 512);
    auto model = loadModel(GetParam().engine);
    EXPECT_TRUE(model->isLoaded());
    EXPECT_EQ(model->engine(), GetParam().engine);
    EXPECT_GT(model->processChunk(speechChunk), 0.5f);

    if (GetParam().engine == SileroVADEngine::mlx) {
        // Every float32 weight of the file, and nothing else.
        std::int64_t fileBytes = 0;
        for (const auto& [name, tensor] : Platform::Tensor::Safetensors::load(Tavrin::Testing::weightsFile()).tensors)
            fileBytes += static_cast<std::int64_t>(tensor.nbytes());
        EXPECT_EQ(model->memoryFootprint(), fileBytes);
    } else {
        EXPECT_EQ(model->memoryFootprint(), 0);
    }

    model->unload();
    EXPECT_FALSE(model->isLoaded());
    EXPECT_EQ(model->memoryFootprint(), 0);
    EXPECT_EQ(model->processChunk(speechChunk), 0.0f);
    model->resetState();
    EXPECT_EQ(model->processChunk(speechChunk), 0.0f);
    model->unload();
    EXPECT_FALSE(model->isLoaded());
}

TEST(SileroVADModel, chunksOfAnotherLengthStopTheProgram)
{
    auto model = loadModel(SileroVADEngine::mlx);
    const std::vector<float> samples(513, 0.0f);
    EXPECT_DEATH(model->processChunk(std::span(samples)), "exactly 512 samples");
    EXPECT_DEATH(model->processChunk(std::span(samples).first(511)), "exactly 512 samples");
}

TEST(SileroVADEngine, rawValues)
{
    EXPECT_EQ(rawValue(SileroVADEngine::mlx), "mlx");
    EXPECT_EQ(rawValue(SileroVADEngine::coreml), "coreml");
    EXPECT_EQ(sileroVADEngine("coreml"), SileroVADEngine::coreml);
    EXPECT_EQ(sileroVADEngine("mlx"), SileroVADEngine::mlx);
    EXPECT_EQ(sileroVADEngine("CoreML"), std::nullopt);
    EXPECT_EQ(sileroVADEngine(""), std::nullopt);
}
