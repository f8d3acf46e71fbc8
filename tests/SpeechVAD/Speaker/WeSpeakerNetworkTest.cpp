// WeSpeakerNetworkTest.cpp - the speaker-embedding network with the generated weights against the
// independent reference embeddings of three utterances.
#include "SpeechVAD/Speaker/WeSpeakerModel.h"

#include "SpeechVAD/DiarizationFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Tavrin::Testing;

namespace {

std::shared_ptr<SpeechVAD::WeSpeakerModel> loadGeneratedSpeakerModel()
{
    return SpeechVAD::WeSpeakerModel::load(
        fixturesDir() / "speaker-embedding-generated", "generated", SpeechVAD::WeSpeakerEngine::mlx);
}

float vectorLength(std::span<const float> values)
{
    double sum = 0;
    for (float v : values)
        sum += double(v) * v;
    return static_cast<float>(std::sqrt(sum));
}

} // namespace

TEST(WeSpeakerNetwork, embedsTheThreeUtterancesAsTheReferenceDoes)
{
    const auto expected = reference("embeddings-reference.safetensors");
    const auto clips = expected.at("clips").values<std::int32_t>();
    const auto frames = expected.at("frames").values<std::int32_t>();
    const auto mlx = expected.at("mlx").toFloats();
    const auto audio = loadWav(dictationWav());
    const auto model = loadGeneratedSpeakerModel();
    SpeechVAD::MelFeatureExtractor extractor;
    for (int u = 0; u < 3; ++u) {
        const std::span<const float> clip(audio.data() + clips[2 * u], audio.data() + clips[2 * u + 1]);
        EXPECT_EQ(extractor.extract(clip).frames, frames[u]);
        const auto embedding = model->embed(clip, 16000);
        ASSERT_EQ(embedding.size(), 256u);
        EXPECT_LE(maxAbsDifference(embedding, std::span<const float>(mlx).subspan(256 * u, 256)), 1e-4f)
            << "utterance " << u;
        EXPECT_NEAR(vectorLength(embedding), 1.0f, 1e-5f);
    }
}

TEST(WeSpeakerModel, embedsEmptyAudioAndAnUnloadedModelAsZeros)
{
    const auto model = loadGeneratedSpeakerModel();
    EXPECT_GT(model->memoryFootprint(), 0);
    // Empty audio has no frame to pool over; it used to read past the buffer.
    EXPECT_EQ(model->embed({}, 16000), std::vector<float>(256, 0.0f));
    model->unload();
    EXPECT_FALSE(model->isLoaded());
    EXPECT_EQ(model->memoryFootprint(), 0);
    EXPECT_EQ(model->embed(std::vector<float>(16000, 0.1f), 16000), std::vector<float>(256, 0.0f));
}

TEST(WeSpeakerModel, convertsOtherRatesBeforeTakingFeatures)
{
    const auto model = loadGeneratedSpeakerModel();
    const auto audio = loadWav(dictationWav());
    const std::span<const float> clip(audio.data() + 14336, audio.data() + 35840);
    const auto at16k = model->embed(clip, 16000);
    std::vector<float> at48k;
    for (float v : clip)
        at48k.insert(at48k.end(), 3, v);
    const auto converted = model->embed(at48k, 48000);
    ASSERT_EQ(converted.size(), 256u);
    // The same voice through a rate conversion: nearly the same direction.
    EXPECT_GT(SpeechVAD::WeSpeakerModel::cosineSimilarity(at16k, converted), 0.95f);
}

TEST(WeSpeakerModel, cosineSimilarityAndEngineNames)
{
    const std::vector<float> a { 1, 2, 3 };
    EXPECT_NEAR(SpeechVAD::WeSpeakerModel::cosineSimilarity(a, a), 1.0f, 1e-6f);
    EXPECT_EQ(SpeechVAD::WeSpeakerModel::cosineSimilarity(std::vector<float>(256, 1), std::vector<float>(255, 1)), 0);
    EXPECT_EQ(SpeechVAD::WeSpeakerModel::cosineSimilarity({}, {}), 0);
    EXPECT_EQ(SpeechVAD::WeSpeakerModel::cosineSimilarity(std::vector<float>(3, 0), a), 0);
    EXPECT_EQ(SpeechVAD::weSpeakerEngine("coreml"), SpeechVAD::WeSpeakerEngine::coreml);
    EXPECT_EQ(SpeechVAD::weSpeakerEngine("mlx"), SpeechVAD::WeSpeakerEngine::mlx);
    EXPECT_EQ(SpeechVAD::weSpeakerEngine("CoreML"), std::nullopt);
}

TEST(WeSpeakerModel, aFolderWithoutTheCompiledModelFailsToLoadOnTheCompiledEngine)
{
    const auto folder = fixturesDir() / "speaker-embedding-generated";
    try {
        SpeechVAD::WeSpeakerModel::load(folder, "owner/speaker", SpeechVAD::WeSpeakerEngine::coreml);
        FAIL() << "loaded without wespeaker.mlmodelc";
    } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what()),
            "Failed to load model 'owner/speaker': CoreML model not found at "
                + (folder / "wespeaker.mlmodelc").string());
    }
}
