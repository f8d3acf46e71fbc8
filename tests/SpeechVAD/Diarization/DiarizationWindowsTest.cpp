// DiarizationWindowsTest.cpp - the pipeline's windows, clean-audio rule, reconstruction and speaker
// extraction with a scripted segmentation network and a scripted embedding model.
//
// The recordings are piecewise constant: a sample value v in 1 ... 3 means voice v talks (local speaker
// v − 1 of every window), 0 means silence. The scripted embedder answers one-hot(round(mean)).
#include "SpeechVAD/Diarization/PyannoteDiarizationPipeline.h"

#include "SpeechVAD/DiarizationFixtures.h"
#include "SpeechVAD/Segmentation/SegmentationConfig.h"
#include "SpeechVAD/Segmentation/SegmentationModel.h"
#include "SpeechVAD/VAD/SileroVADModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;
using AudioCommon::DiarizedSegment;
using Platform::Tensor::Tensor;

namespace {

class ScriptedSegmentation final : public SpeechVAD::SegmentationModel {
public:
    ScriptedSegmentation()
        : SegmentationModel(SpeechVAD::SegmentationConfig::defaultConfig())
    {
    }

    Tensor operator()(const Tensor& waveform) const override
    {
        const auto samples = waveform.toFloats();
        windowLengths.push_back(samples.size());
        constexpr int frames = 589;
        std::vector<float> probabilities(frames * 7, 0.0f);
        for (int j = 0; j < frames; ++j) {
            const auto index = static_cast<std::size_t>(j) * samples.size() / frames;
            const int voice = std::clamp(static_cast<int>(std::lround(samples[index])), 0, 3);
            probabilities[static_cast<std::size_t>(j * 7 + voice)] = 1.0f;
        }
        return Tensor::fromVector(probabilities, { 1, frames, 7 });
    }

    mutable std::vector<std::size_t> windowLengths;
};

class ScriptedEmbedder final : public AudioCommon::SpeakerEmbeddingModel {
public:
    int inputSampleRate() const override { return 16000; }
    int embeddingDimension() const override { return 256; }
    std::vector<float> embed(std::span<const float> audio, int) override
    {
        cleanLengths.push_back(audio.size());
        double sum = 0;
        for (float v : audio)
            sum += v;
        std::vector<float> embedding(256, 0.0f);
        embedding[static_cast<std::size_t>(std::lround(sum / static_cast<double>(audio.size())))] = 1.0f;
        return embedding;
    }

    std::vector<std::size_t> cleanLengths;
};

// Stretches (start s, end s, voice) over `seconds` of silence at `rate`.
std::vector<float> recording(float seconds, std::vector<std::tuple<float, float, int>> voices, int rate = 16000)
{
    std::vector<float> audio(static_cast<std::size_t>(seconds * static_cast<float>(rate)), 0.0f);
    for (const auto& [start, end, voice] : voices)
        for (auto i = static_cast<std::size_t>(start * static_cast<float>(rate));
             i < static_cast<std::size_t>(end * static_cast<float>(rate)) && i < audio.size(); ++i)
            audio[i] = static_cast<float>(voice);
    return audio;
}

// Speaker activity by window time, whatever the audio: (start s, end s, powerset class).
class TimedSegmentation final : public SpeechVAD::SegmentationModel {
public:
    explicit TimedSegmentation(std::vector<std::tuple<float, float, int>> script)
        : SegmentationModel(SpeechVAD::SegmentationConfig::defaultConfig())
        , m_script(std::move(script))
    {
    }

    Tensor operator()(const Tensor&) const override
    {
        constexpr int frames = 589;
        std::vector<float> probabilities(frames * 7, 0.0f);
        for (int j = 0; j < frames; ++j) {
            const float time = static_cast<float>(j) * SpeechVAD::PyannoteDiarizationPipeline::frameStep;
            int active = 0;
            for (const auto& [start, end, powersetClass] : m_script)
                if (time >= start && time < end)
                    active = powersetClass;
            probabilities[static_cast<std::size_t>(j * 7 + active)] = 1.0f;
        }
        return Tensor::fromVector(probabilities, { 1, frames, 7 });
    }

private:
    std::vector<std::tuple<float, float, int>> m_script;
};

struct ScriptedRig {
    std::shared_ptr<ScriptedSegmentation> segmentation = std::make_shared<ScriptedSegmentation>();
    std::shared_ptr<ScriptedEmbedder> embedder = std::make_shared<ScriptedEmbedder>();
    SpeechVAD::PyannoteDiarizationPipeline pipeline { segmentation, embedder, nullptr };

    SpeechVAD::DiarizationResult run(const std::vector<float>& audio, int rate = 16000)
    {
        return pipeline.diarize(audio, rate, SpeechVAD::DiarizationConfig::defaultConfig());
    }
};

constexpr float oneFrame = SpeechVAD::PyannoteDiarizationPipeline::frameStep;

} // namespace

TEST(DiarizationWindows, emptyAudioGivesAnEmptyResultWithoutRunningTheNetworks)
{
    ScriptedRig rig;
    const auto result = rig.run({});
    EXPECT_TRUE(result.segments.empty());
    EXPECT_EQ(result.numSpeakers, 0);
    EXPECT_TRUE(result.speakerEmbeddings.empty());
    EXPECT_TRUE(rig.segmentation->windowLengths.empty());
}

TEST(DiarizationWindows, silenceThroughTheFilterGivesAnEmptyResult)
{
    auto segmentation = std::make_shared<ScriptedSegmentation>();
    auto vad = SpeechVAD::SileroVADModel::load(
        fs::path(TAVRIN_MODELS_DIR) / "silero-vad-v5", "silero", SpeechVAD::SileroVADEngine::mlx);
    SpeechVAD::PyannoteDiarizationPipeline pipeline(segmentation, std::make_shared<ScriptedEmbedder>(), vad);
    const auto result = pipeline.diarize(std::vector<float>(32000, 0.0f), 16000, {});
    EXPECT_EQ(result.numSpeakers, 0);
    EXPECT_TRUE(result.segments.empty());
    EXPECT_TRUE(segmentation->windowLengths.empty());
}

TEST(DiarizationWindows, shortAudioIsOnePaddedWindowAndNoSegmentEndsAfterIt)
{
    ScriptedRig rig;
    const auto result = rig.run(recording(4.0f, { { 1.0f, 4.0f, 1 } }));
    EXPECT_EQ(rig.segmentation->windowLengths, std::vector<std::size_t> { 160000 });
    ASSERT_EQ(result.segments.size(), 1u);
    EXPECT_NEAR(result.segments[0].startTime, 1.0f, oneFrame);
    // The padded track runs on past 4 s; the window's own end cuts it.
    EXPECT_EQ(result.segments[0].endTime, 4.0f);
    EXPECT_EQ(result.numSpeakers, 1);
}

TEST(DiarizationWindows, twelveSecondsAreTwoWindowsSplitAtSixSeconds)
{
    ScriptedRig rig;
    const auto result = rig.run(recording(12.0f, { { 0.0f, 7.0f, 1 }, { 7.0f, 12.0f, 2 } }));
    EXPECT_EQ(rig.segmentation->windowLengths, (std::vector<std::size_t> { 160000, 160000 }));
    // Voice 1 talks alone in both windows, voice 2 in both: four embeddings, two speakers.
    EXPECT_EQ(rig.embedder->cleanLengths.size(), 4u);
    ASSERT_EQ(result.segments.size(), 2u);
    EXPECT_EQ(result.segments[0].startTime, 0.0f);
    EXPECT_NEAR(result.segments[0].endTime, 7.0f, 2 * oneFrame);
    EXPECT_EQ(result.segments[0].speakerId, 0);
    EXPECT_NEAR(result.segments[1].startTime, 7.0f, 2 * oneFrame);
    EXPECT_EQ(result.segments[1].endTime, 12.0f);
    EXPECT_EQ(result.segments[1].speakerId, 1);
    EXPECT_EQ(result.numSpeakers, 2);
}

TEST(DiarizationWindows, aSpeakerNeedsHalfASecondOfCleanAudio)
{
    struct Case {
        float talk;
        std::size_t embeddings;
    };
    for (const auto& c : { Case { 0.45f, 0 }, Case { 0.6f, 1 } }) {
        ScriptedRig rig;
        const auto result = rig.run(recording(3.0f, { { 1.0f, 1.0f + c.talk, 1 } }));
        EXPECT_EQ(rig.embedder->cleanLengths.size(), c.embeddings) << c.talk;
        EXPECT_EQ(result.segments.size(), c.embeddings) << c.talk;
    }
}

TEST(DiarizationWindows, audioAt48kHzIsConvertedFirst)
{
    ScriptedRig rig;
    const auto result = rig.run(recording(4.0f, { { 1.0f, 3.0f, 2 } }, 48000), 48000);
    EXPECT_EQ(rig.segmentation->windowLengths, std::vector<std::size_t> { 160000 });
    ASSERT_EQ(result.segments.size(), 1u);
    EXPECT_NEAR(result.segments[0].startTime, 1.0f, 2 * oneFrame);
    EXPECT_NEAR(result.segments[0].endTime, 3.0f, 2 * oneFrame);
}

TEST(DiarizationWindows, extractSpeakerFindsTheSpeakerOfTheTargetEmbedding)
{
    // Voice 1 talks twice for 0.28 s: enough clean audio for an embedding (and so the first cluster),
    // but each stretch is shorter than a segment may be. Voices 2 and 3 become speakers 0 and 1.
    const auto audio
        = recording(6.0f, { { 0.1f, 0.38f, 1 }, { 0.6f, 0.88f, 1 }, { 1.0f, 3.0f, 2 }, { 3.5f, 5.5f, 3 } });
    ScriptedRig rig;
    const auto result = rig.run(audio);
    ASSERT_EQ(result.numSpeakers, 2);
    ASSERT_EQ(result.speakerEmbeddings.size(), 2u);
    // Each speaker keeps its own cluster's centroid; the lost first cluster's is not among them.
    EXPECT_EQ(result.speakerEmbeddings[0][2], 1.0f);
    EXPECT_EQ(result.speakerEmbeddings[1][3], 1.0f);

    std::vector<float> voice3(256, 0.0f);
    voice3[3] = 1.0f;
    const auto third = rig.pipeline.extractSpeaker(audio, 16000, voice3);
    ASSERT_EQ(third.size(), 1u);
    EXPECT_NEAR(third[0].startTime, 3.5f, 2 * oneFrame);

    // A target of another length is similar to nobody: speaker 0.
    const auto other = rig.pipeline.extractSpeaker(audio, 16000, std::vector<float>(255, 1.0f));
    ASSERT_EQ(other.size(), 1u);
    EXPECT_NEAR(other[0].startTime, 1.0f, 2 * oneFrame);
}

TEST(DiarizationWindows, theFilterDropsRegionsMostlyOutsideSpeechAndTrimsTheOthers)
{
    // Silero finds speech at 0.896-2.240, 4.480-5.888 and 6.688-8.160 s of this recording.
    auto segmentation = std::make_shared<TimedSegmentation>(std::vector<std::tuple<float, float, int>> {
        { 0.5f, 2.0f, 1 }, // 74 % in speech: trimmed to 0.896-2.0
        { 3.0f, 5.0f, 2 }, // 26 % in speech: dropped
    });
    auto vad = SpeechVAD::SileroVADModel::load(
        fs::path(TAVRIN_MODELS_DIR) / "silero-vad-v5", "silero", SpeechVAD::SileroVADEngine::mlx);
    SpeechVAD::PyannoteDiarizationPipeline pipeline(segmentation, std::make_shared<ScriptedEmbedder>(), vad);
    const auto result = pipeline.diarize(
        Tavrin::Testing::loadWav(Tavrin::Testing::dictationWav()), 16000, SpeechVAD::DiarizationConfig {});
    ASSERT_EQ(result.segments.size(), 1u);
    EXPECT_NEAR(result.segments[0].startTime, 0.896f, 1e-3f);
    EXPECT_NEAR(result.segments[0].endTime, 2.0f, oneFrame);
    EXPECT_EQ(result.numSpeakers, 1);
}
