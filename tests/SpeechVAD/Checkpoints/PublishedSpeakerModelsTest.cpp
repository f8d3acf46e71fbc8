// The segmentation and speaker-embedding models installed the way a user installs them: a loopback hub
// serves the tiny fixtures laid out as the publishers' repositories (the segmentation one gated), and
// fromPretrained() of the default repositories downloads only what conversion needs, converts it, loads
// and runs the model on a WAV, leaves only the converted folder, and a later start asks the hub nothing.
// A hostile or broken repository ends in a clear error with nothing installed.
#include "AudioCommon/Loading/DownloadError.h"
#include "AudioCommon/Protocols/AudioModelError.h"
#include "Platform/Async/ManualLoop.h"
#include "Platform/Async/ManualWorkQueue.h"
#include "SpeechVAD/Diarization/PyannoteDiarizationPipeline.h"
#include "SpeechVAD/Segmentation/PyannoteVADModel.h"
#include "SpeechVAD/Speaker/WeSpeakerModel.h"
#include "Support/AsyncTestSupport.h"
#include "Support/Files.h"
#include "Support/LoopbackHub.h"
#include "Support/ScopedModelCache.h"
#include "Support/TemporaryFolder.h"
#include "Support/TestData.h"
#include "Support/WavFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>

using SpeechVAD::PyannoteVADModel;
using SpeechVAD::WeSpeakerEngine;
using SpeechVAD::WeSpeakerModel;
using Tavrin::Testing::LoopbackHub;
namespace fs = std::filesystem;

namespace {

const std::string segmentationRepository = "pyannote/segmentation-3.0";
const std::string embeddingRepository = "Wespeaker/wespeaker-voxceleb-resnet34-LM";

fs::path fixtureFolder(const std::string& name)
{
    return Tavrin::Testing::testDataDir() / "fixtures/speaker-checkpoints" / name;
}

// Every file of a fixture folder, served as the repository's.
void serveFolder(LoopbackHub& hub, const std::string& repository, const fs::path& folder)
{
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            hub.addFile(repository, entry.path().filename().string(), Tavrin::Testing::fileText(entry.path()));
}

std::vector<float> dictationSamples(std::size_t count)
{
    const auto wav = Tavrin::Testing::readWavFile(Tavrin::Testing::fixturePath("speech/dictation-16k.wav"));
    std::vector<float> samples;
    for (std::int16_t s : wav.firstChannel())
        samples.push_back(static_cast<float>(s) / 32768.0f);
    samples.resize(std::min(samples.size(), count));
    return samples;
}

std::vector<float> dictation(double seconds) { return dictationSamples(static_cast<std::size_t>(seconds * 16000)); }

// Sets an environment variable for the test and puts it back afterwards.
class ScopedVariable {
public:
    ScopedVariable(const char* name, std::optional<std::string> value)
        : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_previous = old;
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
    ~ScopedVariable() { m_previous ? ::setenv(m_name, m_previous->c_str(), 1) : ::unsetenv(m_name); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_previous;
};

std::string describe(const std::exception_ptr& error) { return AudioCommon::AudioModelError::describe(error); }

class PublishedSpeakerModels : public testing::Test {
protected:
    PublishedSpeakerModels()
        : m_token("HF_TOKEN", std::nullopt)
        , m_tokenPath("HF_TOKEN_PATH", std::nullopt)
        , m_hubHome("HF_HOME", m_hubTools.path().string())
    {
        serveFolder(hub, segmentationRepository, fixtureFolder("segmentation-3.0"));
        hub.requireToken(segmentationRepository, "hf_reader");
        serveFolder(hub, embeddingRepository, fixtureFolder("wespeaker-voxceleb-resnet34-LM"));
        serveFolder(
            hub, "pyannote/wespeaker-voxceleb-resnet34-LM", fixtureFolder("pyannote-wespeaker-voxceleb-resnet34-LM"));
    }

    Tavrin::Testing::Started<std::shared_ptr<PyannoteVADModel>> loadSegmentation()
    {
        auto started = Tavrin::Testing::startCapturing(loop,
            PyannoteVADModel::fromPretrained(
                queue, PyannoteVADModel::defaultModelId(), SpeechVAD::VADConfig::pyannoteDefault,
                [this](double fraction, const std::string& status) { reports.emplace_back(fraction, status); },
                hub.endpoint()));
        Tavrin::Testing::runToEnd(loop, queue, started);
        return started;
    }

    Tavrin::Testing::Started<std::shared_ptr<WeSpeakerModel>> loadEmbedding(
        std::optional<std::string> modelId, WeSpeakerEngine engine)
    {
        auto started = Tavrin::Testing::startCapturing(loop,
            WeSpeakerModel::fromPretrained(
                queue, std::move(modelId), engine,
                [this](double fraction, const std::string& status) { reports.emplace_back(fraction, status); },
                hub.endpoint()));
        Tavrin::Testing::runToEnd(loop, queue, started);
        return started;
    }

    // Every request the hub answered so far.
    std::size_t requests() const { return hub.authorizations().size(); }
    bool reported(double fraction, const std::string& status) const
    {
        return std::find(reports.begin(), reports.end(), std::pair(fraction, status)) != reports.end();
    }

    Tavrin::Testing::TemporaryFolder m_hubTools;
    ScopedVariable m_token;
    ScopedVariable m_tokenPath;
    ScopedVariable m_hubHome;
    Tavrin::Testing::ScopedModelCache cache;
    LoopbackHub hub;
    Platform::Async::ManualLoop loop;
    Platform::Async::ManualWorkQueue queue;
    std::vector<std::pair<double, std::string>> reports;
};

} // namespace

TEST_F(PublishedSpeakerModels, theSegmentationModelInstallsFromTheGatedRepositoryWithTheUsersTokenAndThenStartsOffline)
{
    std::ofstream(m_hubTools.path() / "token") << "hf_reader\n";
    auto first = loadSegmentation();
    ASSERT_TRUE(first.outcome->done);
    ASSERT_FALSE(first.outcome->error) << describe(first.outcome->error);
    EXPECT_TRUE(reported(0.8, "Preparing model..."));

    // Only what conversion needs came, each request with the token; only the converted weights stay.
    EXPECT_EQ(hub.hits(LoopbackHub::filePath(segmentationRepository, "pytorch_model.bin")), 1);
    EXPECT_EQ(hub.hits(LoopbackHub::filePath(segmentationRepository, "config.yaml")), 1);
    EXPECT_EQ(hub.hits(LoopbackHub::filePath(segmentationRepository, "example.png")), 0);
    for (const auto& [path, authorization] : hub.authorizations())
        EXPECT_EQ(authorization, "Bearer hf_reader") << path;
    EXPECT_EQ(Tavrin::Testing::regularFilesBelow(cache.path()),
        (std::set<std::string> { "halvo-speech/models/pyannote/segmentation-3.0/model.safetensors" }));

    const std::vector<float> audio = dictation(4.0);
    const std::vector<float> speech = (*first.outcome->value)->speechProbabilities(audio, 16000);
    EXPECT_EQ(speech.size(), 236u) << "ceil(4 s / (10 s / 589)) frames";
    for (float p : speech)
        EXPECT_TRUE(p >= 0.0f && p <= 1.0f) << p;

    const std::size_t before = requests();
    reports.clear();
    auto second = loadSegmentation();
    ASSERT_TRUE(second.outcome->done);
    ASSERT_FALSE(second.outcome->error) << describe(second.outcome->error);
    EXPECT_EQ(requests(), before);
    EXPECT_FALSE(reported(0.8, "Preparing model..."));
    EXPECT_EQ((*second.outcome->value)->speechProbabilities(audio, 16000), speech);
}

TEST_F(PublishedSpeakerModels, withoutATokenTheGatedRepositorySaysHowToGetAccessAndNothingIsInstalled)
{
    auto started = loadSegmentation();
    ASSERT_TRUE(started.outcome->done);
    ASSERT_TRUE(started.outcome->error);
    const std::string text = describe(started.outcome->error);
    EXPECT_NE(text.find("pyannote/segmentation-3.0 needs an access token for the model hub. Accept the model's "
                        "conditions at "
                  + hub.endpoint() + "/pyannote/segmentation-3.0"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find((m_hubTools.path() / "token").string() + " or the HF_TOKEN variable"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("401"), std::string::npos) << text;
    EXPECT_TRUE(Tavrin::Testing::regularFilesBelow(cache.path()).empty());
}

TEST_F(PublishedSpeakerModels, theSpeakerEmbeddingModelInstallsOnceForBothEnginesAndEmbedsAWav)
{
    // 300 frames, one of the compiled engine's buckets: it pads nothing, so both engines pool the same frames.
    const std::vector<float> audio = dictationSamples(299 * 160);
    auto mlx = loadEmbedding(std::nullopt, WeSpeakerEngine::mlx);
    ASSERT_TRUE(mlx.outcome->done);
    ASSERT_FALSE(mlx.outcome->error) << describe(mlx.outcome->error);
    EXPECT_TRUE(reported(0.8, "Preparing model..."));
    EXPECT_EQ(hub.hits(LoopbackHub::filePath(embeddingRepository, "avg_model")), 1);
    EXPECT_EQ(hub.hits(LoopbackHub::filePath(embeddingRepository, "README.md")), 0);
    const std::vector<float> embedding = (*mlx.outcome->value)->embed(audio, 16000);
    ASSERT_EQ(embedding.size(), 16u);
    EXPECT_EQ((*mlx.outcome->value)->embeddingDimension(), 16);
    double norm = 0;
    for (float v : embedding)
        norm += double(v) * v;
    EXPECT_NEAR(std::sqrt(norm), 1.0, 1e-5);

    // The compiled engine is made from the converted weights without asking the hub again, and agrees up
    // to its half-precision input and output.
    const std::size_t before = requests();
    auto coreml = loadEmbedding(std::nullopt, WeSpeakerEngine::coreml);
    ASSERT_TRUE(coreml.outcome->done);
    ASSERT_FALSE(coreml.outcome->error) << describe(coreml.outcome->error);
    const std::vector<float> compiled = (*coreml.outcome->value)->embed(audio, 16000);
    ASSERT_EQ(compiled.size(), 16u);
    for (std::size_t i = 0; i < compiled.size(); ++i)
        EXPECT_NEAR(compiled[i], embedding[i], 2e-2) << i;
    auto again = loadEmbedding(embeddingRepository, WeSpeakerEngine::mlx);
    ASSERT_TRUE(again.outcome->done);
    ASSERT_FALSE(again.outcome->error) << describe(again.outcome->error);
    EXPECT_EQ((*again.outcome->value)->embed(audio, 16000), embedding);
    EXPECT_EQ(requests(), before);
    EXPECT_EQ(Tavrin::Testing::regularFilesBelow(cache.modelFolder(embeddingRepository)),
        (std::set<std::string> {
            "model.safetensors", "wespeaker.mlmodelc/model.json", "wespeaker.mlmodelc/model.safetensors" }));

    // The diarization publisher's copy of the same network converts too.
    auto copy = loadEmbedding("pyannote/wespeaker-voxceleb-resnet34-LM", WeSpeakerEngine::mlx);
    ASSERT_TRUE(copy.outcome->done);
    ASSERT_FALSE(copy.outcome->error) << describe(copy.outcome->error);
    EXPECT_EQ((*copy.outcome->value)->embed(audio, 16000).size(), 16u);
}

TEST_F(PublishedSpeakerModels, theDiarizationPipelineInstallsBothModelsAndDiarizesAWavThenStartsOffline)
{
    std::ofstream(m_hubTools.path() / "token") << "hf_reader\n";
    const auto load = [this] {
        auto started = Tavrin::Testing::startCapturing(loop,
            SpeechVAD::PyannoteDiarizationPipeline::fromPretrained(
                queue, PyannoteVADModel::defaultModelId(), std::nullopt, WeSpeakerEngine::mlx, false,
                [this](double fraction, const std::string& status) { reports.emplace_back(fraction, status); },
                hub.endpoint()));
        Tavrin::Testing::runToEnd(loop, queue, started);
        return started;
    };
    auto first = load();
    ASSERT_TRUE(first.outcome->done);
    ASSERT_FALSE(first.outcome->error) << describe(first.outcome->error);
    EXPECT_TRUE(reported(1.0, "Ready"));

    // The whole recording through segmentation, embeddings and clustering on the converted networks.
    const auto wav = Tavrin::Testing::readWavFile(Tavrin::Testing::fixturePath("speech/dictation-16k.wav"));
    const std::vector<float> audio = dictationSamples(wav.firstChannel().size());
    const double duration = double(audio.size()) / 16000;
    const auto result = (*first.outcome->value)->diarize(audio, 16000, SpeechVAD::DiarizationConfig::defaultConfig());
    std::set<int> speakers;
    for (const auto& segment : result.segments) {
        EXPECT_GE(segment.startTime, 0.0f);
        EXPECT_LT(segment.startTime, segment.endTime);
        EXPECT_LE(segment.endTime, duration + 1e-3);
        speakers.insert(segment.speakerId);
    }
    EXPECT_EQ(int(speakers.size()), result.numSpeakers);
    if (!speakers.empty()) {
        EXPECT_EQ(*speakers.rbegin(), int(speakers.size()) - 1) << "speaker ids have no gaps";
    }

    const std::size_t before = requests();
    auto second = load();
    ASSERT_TRUE(second.outcome->done);
    ASSERT_FALSE(second.outcome->error) << describe(second.outcome->error);
    EXPECT_EQ(requests(), before) << "a later start asks the hub nothing";
    const auto again = (*second.outcome->value)->diarize(audio, 16000, SpeechVAD::DiarizationConfig::defaultConfig());
    EXPECT_EQ(again.segments.size(), result.segments.size());
}

TEST_F(PublishedSpeakerModels, aBrokenOrHostileRepositoryEndsInAClearErrorWithNothingInstalled)
{
    const std::string weights = Tavrin::Testing::fileText(fixtureFolder("wespeaker-voxceleb-resnet34-LM/avg_model"));
    const std::string config = Tavrin::Testing::fileText(fixtureFolder("wespeaker-voxceleb-resnet34-LM/config.yaml"));
    struct Case {
        const char* name;
        std::function<void(LoopbackHub&)> arrange;
        std::string expected;
    };
    const Case cases[] = {
        { "a cut-short checkpoint",
            [&](LoopbackHub& h) { h.addFile(embeddingRepository, "avg_model", weights.substr(0, weights.size() / 2)); },
            "Conversion failed" },
        { "a checkpoint that is no archive",
            [&](LoopbackHub& h) { h.addFile(embeddingRepository, "avg_model", std::string(4096, 'x')); },
            "Conversion failed" },
        { "a configuration of another network",
            [&](LoopbackHub& h) {
                std::string other = config;
                other.replace(other.find("feat_dim: 80"), 12, "feat_dim: 40");
                h.addFile(embeddingRepository, "config.yaml", other);
            },
            "'model_args.feat_dim' is 40; only 80 can be converted" },
        { "a repository without its configuration",
            [&](LoopbackHub& h) {
                h.setReply(LoopbackHub::listingPath(embeddingRepository),
                    { 200,
                        "[{\"type\":\"file\",\"path\":\"avg_model\",\"size\":" + std::to_string(weights.size()) + "}]",
                        {} });
            },
            "Download failed: the repository holds no config.yaml" },
        { "a listing that reaches out of the folder",
            [&](LoopbackHub& h) {
                h.setReply(LoopbackHub::listingPath(embeddingRepository),
                    { 200, "[{\"type\":\"file\",\"path\":\"../../../evil.safetensors\",\"size\":4}]", {} });
            },
            "Refusing to write unsafe remote file name" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHub hostile;
        serveFolder(hostile, embeddingRepository, fixtureFolder("wespeaker-voxceleb-resnet34-LM"));
        c.arrange(hostile);
        auto started = Tavrin::Testing::startCapturing(
            loop, WeSpeakerModel::fromPretrained(queue, std::nullopt, WeSpeakerEngine::mlx, {}, hostile.endpoint()));
        Tavrin::Testing::runToEnd(loop, queue, started);
        ASSERT_TRUE(started.outcome->done);
        ASSERT_TRUE(started.outcome->error);
        const std::string text = describe(started.outcome->error);
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
        EXPECT_TRUE(Tavrin::Testing::regularFilesBelow(cache.path()).empty());
        EXPECT_FALSE(fs::exists(cache.path().parent_path() / "evil.safetensors"));
    }
}
