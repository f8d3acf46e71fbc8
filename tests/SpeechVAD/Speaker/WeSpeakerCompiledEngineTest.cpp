// WeSpeakerCompiledEngineTest.cpp - the coreml engine: the tool-made compiled folder against the reference
// embeddings, and a scripted network that shows what the engine feeds the compiled model and how it
// treats the answers.
#include "SpeechVAD/Speaker/WeSpeakerCompiledModel.h"

#include "SpeechVAD/DiarizationFixtures.h"
#include "Platform/ModelRuntime/ArchitectureRegistry.h"
#include "Platform/ModelRuntime/MLModelError.h"
#include "Platform/ModelRuntime/NativeNetwork.h"
#include "Platform/Tensor/nn/Module.h"
#include "SpeechVAD/Speaker/WeSpeakerModel.h"
#include "SpeechVAD/Speaker/WeSpeakerNativeNetwork.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace Tavrin::Testing;
using namespace Platform::ModelRuntime;
using SpeechVAD::WeSpeakerEngine;
using SpeechVAD::WeSpeakerModel;

namespace {

// Exercises WeSpeakerModel with the coreml engine from audio to the normalised embedding of 256
// values. Most tests put a scripted network behind a compiled model folder: the fixture writes a
// manifest, registers an architecture under a test name and loads the folder, and both sides then
// talk through one shared Script. The script receives the input tensor and decides the answer,
// which shows padding, rounding and error handling without real weights. The last tests use the
// real manifest and a folder made from generated weights.
float euclideanLength(std::span<const float> values)
{
    double sum = 0;
    for (float v : values)
        sum += double(v) * v;
    return static_cast<float>(std::sqrt(sum));
}

// What the scripted network saw last and what it answers next.
struct Script {
    // `failure` makes the prediction throw; `otherOutput` returns the same values, but under the
    // name "speaker" instead of "embedding".
    enum class Answer { embedding, failure, otherOutput };
    Answer answer = Answer::embedding;
    std::vector<float> embedding = std::vector<float>(256, 0.5f);
    std::vector<std::int64_t> inputShape;
    // Starts as float32, so finding float16 later proves that a prediction has overwritten it.
    MLMultiArrayDataType inputType = MLMultiArrayDataType::float32;
    std::vector<float> input;
};

// Holds only a reference to the Script, so a test can change the answer between calls without
// reloading. The Script must outlive every network made from it.
class ScriptedSpeakerNetwork : public NativeNetwork {
public:
    explicit ScriptedSpeakerNetwork(Script& script)
        : m_script(script)
    {
    }

    Outputs predict(const MLFeatureProvider& inputs) override
    {
        const MLMultiArray& mel = *inputs.featureValue("mel")->multiArrayValue();
        // The input is recorded before the scripted failure is thrown, so it can be inspected
        // whatever the answer.
        m_script.inputShape = mel.shape();
        m_script.inputType = mel.dataType();
        m_script.input = mel.floatValues();
        if (m_script.answer == Script::Answer::failure)
            throw std::runtime_error("scripted failure");
        const char* name = m_script.answer == Script::Answer::embedding ? "embedding" : "speaker";
        MLMultiArray output({ 1, 256 }, MLMultiArrayDataType::float32);
        output.setFloatValues(m_script.embedding);
        Outputs outputs;
        outputs.emplace(name, std::move(output));
        return outputs;
    }

private:
    Script& m_script;
};

// A model folder whose wespeaker.mlmodelc runs the scripted network; `outputName` is the one output it
// declares.
class WeSpeakerScriptedEngine : public testing::Test {
protected:
    std::shared_ptr<WeSpeakerModel> load(const std::string& outputName = "embedding")
    {
        // Starts from the real manifest so that the declared input stays the genuine one; only the
        // architecture, the weight files and the output name are changed.
        CompiledModelManifest manifest = SpeechVAD::WeSpeakerCompiledModel::manifest();
        manifest.architecture = "wespeaker-scripted-test";
        // The scripted network has no parameters, so the folder needs no weight file.
        manifest.weightFiles.clear();
        manifest.description.outputs.at(0).name = outputName;
        manifest.write(m_folder.path() / "wespeaker.mlmodelc");
        // Must precede the load, which looks the architecture up by name. The factory captures
        // this fixture, and TearDown() removes it before the fixture's members are destroyed.
        registerArchitecture(manifest.architecture,
            [this](const NativeNetworkContext&) { return std::make_unique<ScriptedSpeakerNetwork>(m_script); });
        return WeSpeakerModel::load(m_folder.path(), "owner/scripted", WeSpeakerEngine::coreml);
    }
    void TearDown() override { unregisterArchitecture("wespeaker-scripted-test"); }

    Tavrin::Testing::TemporaryFolder m_folder;
    Script m_script;
};

// The same for the runs over minutes of features (left out of the ThreadSanitizer run by name).
class WeSpeakerFrameBuckets : public WeSpeakerScriptedEngine { };

// Audio whose features vary from frame to frame, so a misplaced frame shows.
std::vector<float> chirp(std::size_t samples)
{
    std::vector<float> audio(samples);
    for (std::size_t i = 0; i < samples; ++i)
        audio[i] = 0.3f * std::sin(0.001f * float(i) * float(i % 4000));
    return audio;
}

} // namespace

TEST_F(WeSpeakerFrameBuckets, padsTheHalfPrecisionFeaturesWithZerosToTheFrameBucket)
{
    const auto model = load();
    struct Case {
        std::size_t samples;
        int frames;
        int bucket;
    };
    // Frames are samples / 160 + 1. The cases are padding from 51 to 100, an exact fit at 1500,
    // one frame more that needs the next bucket, and 2500 frames, of which only the first 2000 are
    // kept.
    const Case cases[] = {
        { 8000, 51, 100 },
        { 239840, 1500, 1500 },
        { 240000, 1501, 2000 },
        { 399840, 2500, 2000 },
    };
    for (const Case& c : cases) {
        const std::vector<float> audio = chirp(c.samples);
        // Taken from the model's own extractor, so the comparison below concerns only what the
        // engine does between the features and the network.
        const auto features = model->melExtractor().extract(audio);
        ASSERT_EQ(features.frames, c.frames);
        EXPECT_EQ(WeSpeakerModel::frameBucket(c.frames), c.bucket);

        const auto embedding = model->embed(audio, 16000);
        EXPECT_EQ(m_script.inputShape, (std::vector<std::int64_t> { 1, c.bucket, 80 })) << c.frames;
        EXPECT_EQ(m_script.inputType, MLMultiArrayDataType::float16);
        ASSERT_EQ(m_script.input.size(), std::size_t(c.bucket) * 80);
        const std::size_t kept = std::size_t(std::min(c.frames, c.bucket)) * 80;
        // Differences are counted and reported once; the largest case compares 160000 values, and
        // a check on each could flood the log.
        std::size_t misplaced = 0;
        for (std::size_t i = 0; i < m_script.input.size(); ++i) {
            // A round trip through half precision gives exactly the value the network should see,
            // so equality needs no tolerance.
            const float expected = i < kept ? float(static_cast<_Float16>(features.features[i])) : 0.0f;
            misplaced += m_script.input[i] != expected;
        }
        EXPECT_EQ(misplaced, 0u) << c.frames << " frames";
        // 256 values of 0.5 divided by their norm, 8.
        EXPECT_EQ(embedding, std::vector<float>(256, 0.0625f));
    }
}

TEST_F(WeSpeakerScriptedEngine, roundsTheEmbeddingToHalfPrecisionAndKeepsANearZeroOneAsItIs)
{
    const auto model = load();
    m_script.embedding.assign(256, 0.0f);
    m_script.embedding[0] = 3.0f;
    // Half-precision numbers between 4 and 8 lie 1/256 apart, so this becomes 4 and the vector a
    // 3-4-5 triangle: 0.6 and 0.8. Without the rounding the first value would be about 0.59999,
    // outside what EXPECT_FLOAT_EQ accepts.
    m_script.embedding[1] = 4.0001f;
    auto embedding = model->embed(chirp(16000), 16000);
    ASSERT_EQ(embedding.size(), 256u);
    // 4.0001 is 4 in half precision.
    EXPECT_FLOAT_EQ(embedding[0], 0.6f);
    EXPECT_FLOAT_EQ(embedding[1], 0.8f);
    EXPECT_NEAR(euclideanLength(embedding), 1.0f, 1e-6f);

    // A zero vector has no direction to scale, and dividing by its norm would give NaN; it has to
    // come back unchanged.
    m_script.embedding.assign(256, 0.0f);
    EXPECT_EQ(model->embed(chirp(16000), 16000), std::vector<float>(256, 0.0f));
}

TEST_F(WeSpeakerScriptedEngine, aFailedPredictionOrAMissingEmbeddingGivesZeros)
{
    {
        // The inner scope ends the first model before its architecture is unregistered and
        // registered anew below.
        const auto model = load();
        m_script.answer = Script::Answer::failure;
        EXPECT_EQ(model->embed(chirp(16000), 16000), std::vector<float>(256, 0.0f));
        // The failure left the model usable.
        m_script.answer = Script::Answer::embedding;
        EXPECT_EQ(model->embed(chirp(16000), 16000), std::vector<float>(256, 0.0625f));
        model->unload();
        // After unloading, embed() answers with zeros of the usual size and does not throw.
        EXPECT_EQ(model->embed(chirp(16000), 16000), std::vector<float>(256, 0.0f));
    }
    // load() registers the same name again, so the earlier entry is removed first.
    unregisterArchitecture("wespeaker-scripted-test");
    const auto model = load("speaker");
    m_script.answer = Script::Answer::otherOutput;
    // Cleared so that the shape checked at the end can only come from this call: 16000 samples
    // give 101 frames, hence the bucket of 200. The zeros thus follow a prediction that did run.
    m_script.inputShape.clear();
    EXPECT_EQ(model->embed(chirp(16000), 16000), std::vector<float>(256, 0.0f));
    EXPECT_EQ(m_script.inputShape, (std::vector<std::int64_t> { 1, 200, 80 }));
}

TEST(WeSpeakerCompiledModel, declaresTheMelRangeAndRefusesWeightsOfAnotherNetwork)
{
    const CompiledModelManifest manifest = SpeechVAD::WeSpeakerCompiledModel::manifest();
    const std::string json = manifest.toJson();
    EXPECT_NE(json.find("\"wespeaker-resnet34\""), std::string::npos);
    const MLFeatureDescription& mel = manifest.description.inputs.at(0);
    // The bucket lengths that the declared input has to admit; one frame above the largest is
    // refused.
    for (int bucket : { 20, 50, 100, 200, 300, 500, 750, 1000, 1500, 2000 })
        EXPECT_TRUE(mel.accepts(std::vector<std::int64_t> { 1, bucket, 80 })) << bucket;
    EXPECT_FALSE(mel.accepts(std::vector<std::int64_t> { 1, 2001, 80 }));

    Tavrin::Testing::TemporaryFolder temporary;
    const fs::path destination = temporary.path() / "out" / "wespeaker.mlmodelc";
    // The segmentation weights do not fit the speaker network. The refusal must leave no folder
    // behind that a later load could mistake for a finished model.
    EXPECT_THROW(
        SpeechVAD::WeSpeakerCompiledModel::make(segmentationWeightsFolder() / "model.safetensors", destination),
        Platform::Tensor::nn::UpdateError);
    EXPECT_FALSE(fs::exists(destination));
}

TEST(WeSpeakerModel, theCompiledEngineOnTheToolMadeFolderMatchesTheReference)
{
    Tavrin::Testing::TemporaryFolder modelFolder;
    SpeechVAD::WeSpeakerCompiledModel::make(fixturesDir() / "speaker-embedding-generated/model.safetensors",
        modelFolder.path() / SpeechVAD::WeSpeakerCompiledModel::folderName);
    const auto model = WeSpeakerModel::load(modelFolder.path(), "owner/speaker-coreml", WeSpeakerEngine::coreml);
    EXPECT_EQ(model->engine(), WeSpeakerEngine::coreml);
    // This engine reports no memory of its own, even with the weights loaded.
    EXPECT_EQ(model->memoryFootprint(), 0);

    const auto expected = reference("embeddings-reference.safetensors");
    // Flat pairs of sample positions: utterance u spans clips[2u] up to, but not including,
    // clips[2u + 1].
    const auto clips = expected.at("clips").values<std::int32_t>();
    const auto frames = expected.at("frames").values<std::int32_t>();
    const auto buckets = expected.at("buckets").values<std::int32_t>();
    const auto coreml = expected.at("coreml").toFloats();
    const auto audio = loadWav(dictationWav());
    for (int u = 0; u < 3; ++u) {
        EXPECT_EQ(WeSpeakerModel::frameBucket(frames[u]), buckets[u]);
        const std::span<const float> clip(audio.data() + clips[2 * u], audio.data() + clips[2 * u + 1]);
        const auto embedding = model->embed(clip, 16000);
        // The reference embeddings lie end to end, so the one of utterance u starts at 256 × u.
        EXPECT_LE(maxAbsDifference(embedding, std::span<const float>(coreml).subspan(256 * u, 256)), 5e-3f)
            << "utterance " << u;
        EXPECT_NEAR(euclideanLength(embedding), 1.0f, 1e-3f);
    }
}
