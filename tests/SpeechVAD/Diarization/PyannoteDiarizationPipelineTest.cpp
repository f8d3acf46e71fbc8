// PyannoteDiarizationPipelineTest.cpp - the pipeline with the generated networks against the independent
// reference segments of two recordings, with and without the Silero filter, built directly and loaded by
// fromPretrained() from the speech-model cache.
#include "SpeechVAD/Diarization/PyannoteDiarizationPipeline.h"

#include "AudioCommon/Protocols/AudioModelError.h"
#include "SpeechVAD/DiarizationFixtures.h"
#include "Support/AsyncTestSupport.h"
#include "Platform/Async/ManualLoop.h"
#include "Platform/Async/ManualWorkQueue.h"
#include "Support/LoopbackHub.h"
#include "Support/ScopedModelCache.h"
#include "Support/TemporaryFolder.h"
#include "Support/Files.h"
#include "SpeechVAD/Segmentation/SegmentationConfig.h"
#include "SpeechVAD/Segmentation/SegmentationModel.h"
#include "SpeechVAD/SafetensorsWeights.h"
#include "SpeechVAD/VAD/SileroVADModel.h"
#include "SpeechVAD/Speaker/WeSpeakerModel.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

using namespace Tavrin::Testing;
using AudioCommon::DiarizedSegment;

namespace {

std::vector<DiarizedSegment> readReferenceRttm(const fs::path& file)
{
    std::ifstream stream(file);
    std::vector<DiarizedSegment> segments;
    std::string line;
    while (std::getline(stream, line)) {
        std::istringstream fields(line);
        std::string type, name, channel, start, duration, na1, na2, speaker;
        if (!(fields >> type >> name >> channel >> start >> duration >> na1 >> na2 >> speaker))
            continue;
        const float begin = std::stof(start);
        segments.push_back({ begin, begin + std::stof(duration), std::stoi(speaker.substr(8)) });
    }
    return segments;
}

// Diarizes both recordings with and without the filter (`pipeline(filter)`) and compares the segments
// with the reference files: the same partition into speakers, every boundary within one frame.
template <class MakePipeline> void expectReferenceSegments(MakePipeline pipeline)
{
    struct Case {
        fs::path audio;
        const char* rttm;
        bool filter;
    };
    const Case cases[] = {
        { dictationWav(), "dictation-16k.rttm", false },
        { dictationWav(), "dictation-16k-vadfilter.rttm", true },
        { speechWav(), "speech-16k.rttm", false },
        { speechWav(), "speech-16k-vadfilter.rttm", true },
    };
    // One frame, plus the three decimals of the reference files.
    const float tolerance = SpeechVAD::PyannoteDiarizationPipeline::frameStep + 1e-3f;
    for (const auto& c : cases) {
        const auto expected = readReferenceRttm(fixturesDir() / "pipeline" / c.rttm);
        const auto result
            = pipeline(c.filter)->diarize(loadWav(c.audio), 16000, SpeechVAD::DiarizationConfig::defaultConfig());
        ASSERT_EQ(result.segments.size(), expected.size()) << c.rttm;
        EXPECT_EQ(result.numSpeakers, 3) << c.rttm;
        EXPECT_EQ(result.speakerEmbeddings.size(), 3u) << c.rttm;
        std::map<int, int> mapping;
        for (std::size_t s = 0; s < expected.size(); ++s) {
            EXPECT_NEAR(result.segments[s].startTime, expected[s].startTime, tolerance) << c.rttm << " segment " << s;
            EXPECT_NEAR(result.segments[s].endTime, expected[s].endTime, tolerance) << c.rttm << " segment " << s;
            const auto [entry, inserted] = mapping.emplace(result.segments[s].speakerId, expected[s].speakerId);
            EXPECT_EQ(entry->second, expected[s].speakerId) << c.rttm << " segment " << s;
        }
        EXPECT_EQ(mapping.size(), 3u) << c.rttm;
    }
}

std::shared_ptr<SpeechVAD::PyannoteDiarizationPipeline> generatedPipeline(bool withFilter)
{
    auto segmentation = std::make_shared<SpeechVAD::SegmentationModel>(SpeechVAD::SegmentationConfig::defaultConfig());
    SpeechVAD::loadSafetensorsWeights(*segmentation, segmentationWeightsFolder());
    auto embedding = SpeechVAD::WeSpeakerModel::load(
        fixturesDir() / "speaker-embedding-generated", "generated", SpeechVAD::WeSpeakerEngine::mlx);
    std::shared_ptr<SpeechVAD::SileroVADModel> vad;
    if (withFilter)
        vad = SpeechVAD::SileroVADModel::load(
            fs::path(TAVRIN_MODELS_DIR) / "silero-vad-v5", "silero", SpeechVAD::SileroVADEngine::mlx);
    return std::make_shared<SpeechVAD::PyannoteDiarizationPipeline>(segmentation, embedding, vad);
}

} // namespace

TEST(PyannoteDiarizationPipeline, givesTheReferenceSegmentsOfBothRecordingsWithAndWithoutTheFilter)
{
    expectReferenceSegments(generatedPipeline);
}

namespace {

using Tavrin::Testing::fileText;

struct ProgressReport {
    double fraction;
    std::string status;
};

// The speech-model cache in a temporary folder, seeded with the segmentation weights, the speaker model
// (mlx) and the default Silero detector; the model hub is out of reach unless a test starts one.
class DiarizationFromCache : public testing::Test {
protected:
    void SetUp() override
    {
        // The address of a hub that has stopped: nothing listens there.
        m_endpoint = Tavrin::Testing::LoopbackHub().endpoint();
        seed("owner/segmentation", segmentationWeightsFolder() / "model.safetensors");
        seed("owner/speaker-mlx", fixturesDir() / "speaker-embedding-generated/model.safetensors");
        seed(SpeechVAD::SileroVADModel::defaultModelId(SpeechVAD::SileroVADEngine::mlx),
            fs::path(TAVRIN_MODELS_DIR) / "silero-vad-v5/model.safetensors");
    }

    fs::path modelFolder(const std::string& repository) const { return m_cache.modelFolder(repository); }

    void seed(const std::string& repository, const fs::path& weights)
    {
        fs::create_directories(modelFolder(repository));
        std::ofstream(modelFolder(repository) / "config.json") << "{}";
        fs::copy_file(weights, modelFolder(repository) / "model.safetensors");
    }

    Tavrin::Testing::Started<std::shared_ptr<SpeechVAD::PyannoteDiarizationPipeline>> load(
        const std::string& embModelId, SpeechVAD::WeSpeakerEngine engine, bool filter)
    {
        m_progress.clear();
        auto started = Tavrin::Testing::startCapturing(m_loop,
            SpeechVAD::PyannoteDiarizationPipeline::fromPretrained(
                m_queue, "owner/segmentation", embModelId, engine, filter,
                [this](double fraction, const std::string& status) {
                    m_progress.push_back({ fraction, status });
                },
                m_endpoint));
        Tavrin::Testing::runToEnd(m_loop, m_queue, started);
        return started;
    }

    Tavrin::Testing::ScopedModelCache m_cache;
    std::string m_endpoint;
    std::vector<ProgressReport> m_progress;
    Platform::Async::ManualLoop m_loop;
    Platform::Async::ManualWorkQueue m_queue;
};

void expectProgress(const std::vector<ProgressReport>& actual, const std::vector<ProgressReport>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i].fraction, expected[i].fraction, 1e-9) << "report " << i;
        EXPECT_EQ(actual[i].status, expected[i].status) << "report " << i;
    }
}

// The same for the whole-network runs (left out of the ThreadSanitizer run by name).
class PyannoteDiarizationPipelineFromCache : public DiarizationFromCache { };

} // namespace

TEST_F(DiarizationFromCache, aMissingCompiledSpeakerModelFailsTheLoadNamingItsPath)
{
    // Online, so the download succeeds and the load finds no compiled folder.
    Tavrin::Testing::LoopbackHub hub;
    m_endpoint = hub.endpoint();
    hub.addFile("owner/segmentation", "config.json", "{}");
    hub.addFile("owner/segmentation", "model.safetensors", fileText(segmentationWeightsFolder() / "model.safetensors"));
    hub.addFile("owner/speaker-coreml", "config.json", "{}");
    auto started = load("owner/speaker-coreml", SpeechVAD::WeSpeakerEngine::coreml, false);
    ASSERT_TRUE(started.outcome->done);
    ASSERT_TRUE(started.outcome->error);
    try {
        std::rethrow_exception(started.outcome->error);
    } catch (const AudioCommon::AudioModelError& error) {
        EXPECT_EQ(std::string(error.what()),
            "Failed to load model 'owner/speaker-coreml': CoreML model not found at "
                + (modelFolder("owner/speaker-coreml") / "wespeaker.mlmodelc").string());
    }
    ASSERT_FALSE(m_progress.empty());
    EXPECT_EQ(m_progress.back().status, "Loading CoreML model...");
}

TEST_F(PyannoteDiarizationPipelineFromCache, loadsFromTheCacheWithItsProgressAndGivesTheReferenceSegments)
{
    std::map<bool, std::shared_ptr<SpeechVAD::PyannoteDiarizationPipeline>> pipelines;
    for (bool filter : { false, true }) {
        auto started = load("owner/speaker-mlx", SpeechVAD::WeSpeakerEngine::mlx, filter);
        ASSERT_TRUE(started.outcome->done);
        ASSERT_FALSE(started.outcome->error) << AudioCommon::AudioModelError::describe(started.outcome->error);
        pipelines[filter] = *started.outcome->value;
        EXPECT_EQ(pipelines[filter]->embeddingModel()->engine(), SpeechVAD::WeSpeakerEngine::mlx);

        std::vector<ProgressReport> expected = {
            { 0.0, "Downloading segmentation model..." },
            { 0.3, "Downloading segmentation weights..." },
            { 0.3, "Downloading speaker embedding model..." },
            { 0.3, "Downloading speaker embedding model..." },
            { 0.3 + 0.8 * 0.4, "Downloading weights..." },
            { 0.3 + 0.8 * 0.4, "Loading model..." },
            { 0.7, "Ready" },
        };
        if (filter) {
            const std::vector<ProgressReport> vad = {
                { 0.7, "Downloading VAD filter model..." },
                { 0.7, "Downloading model..." },
                { 0.7 + 0.8 * 0.25, "Downloading weights..." },
                { 0.7 + 0.8 * 0.25, "Loading model..." },
                { 0.95, "Ready" },
            };
            expected.insert(expected.end(), vad.begin(), vad.end());
        }
        expected.push_back({ 1.0, "Ready" });
        SCOPED_TRACE(filter ? "with the filter" : "without the filter");
        expectProgress(m_progress, expected);
    }
    expectReferenceSegments([&pipelines](bool filter) { return pipelines.at(filter); });
}
