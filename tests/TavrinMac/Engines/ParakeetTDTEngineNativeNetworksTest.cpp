// ParakeetTDTEngine on the native networks: the model folder written from the tiny random-weight
// checkpoint, served by a loopback model hub, downloaded and loaded by the engine manager, and a
// recording transcribed through the manager's active engine.
//
// The tiny checkpoint's 40 ids all lie below the ids the recogniser turns into text, so it would never
// say anything and the engine would fail every call for want of text. The test grows its vocabulary
// and steers its joint network towards words: the text stays meaningless, but the engine must hand it
// back.
#include "Support/EngineManagerRig.h"
#include "ParakeetASR/Networks/ParakeetModelFolder.h"
#include "ParakeetASR/TDTGreedyDecoder.h"
#include "Platform/Tensor/Safetensors.h"
#include "Support/LoopbackHub.h"
#include "Support/ScopedModelCache.h"
#include "Support/TemporaryFolder.h"
#include "Support/WavFile.h"
#include "Support/Files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace TavrinMac;
using namespace Tavrin::Testing;
namespace fs = std::filesystem;

namespace {

using Tavrin::Testing::fileText;

// The tiny checkpoint grown to a vocabulary of `vocabularySize` pieces "▁w<id>" (the recogniser keeps
// only ids from TDTGreedyDecoder::firstOutputToken on), with token rows repeating the tiny ones, and
// every logit below that id and the blank's lowered so that each frame yields an id that counts.
void writeTalkativeCheckpoint(const fs::path& folder)
{
    using Platform::Tensor::Tensor;
    constexpr std::int64_t tinyVocabulary = 40, vocabularySize = 300, durations = 5;
    const fs::path tiny = fs::path(TAVRIN_TEST_DATA_DIR) / "fixtures/parakeet/tiny-random";
    nlohmann::json config = nlohmann::json::parse(fileText(tiny / "config.json"));
    config["vocabSize"] = config["blankTokenId"] = config["decoder"]["vocab_size"] = config["joint"]["num_classes"]
        = vocabularySize;
    std::ofstream(folder / "config.json") << config.dump();
    nlohmann::json vocabulary;
    for (std::int64_t id = 0; id < vocabularySize; ++id)
        vocabulary[std::to_string(id)] = "\u2581w" + std::to_string(id);
    std::ofstream(folder / "vocab.json") << vocabulary.dump();

    auto weights
        = Platform::Tensor::Safetensors::load(tiny / "model.safetensors", Platform::Tensor::UnsupportedTypes::skip);
    // Row r of a grown table: a tiny token row for tokens, the tiny blank and duration rows after them.
    auto grow = [&](const std::string& name, std::int64_t extraRows, bool lowerLogits) {
        const Tensor& original = weights.tensors.at(name);
        const std::int64_t width = original.ndim() == 2 ? original.dim(1) : 1;
        Tensor grown = Tensor::zeros({ vocabularySize + extraRows, width }, original.dtype());
        for (std::int64_t row = 0; row < vocabularySize + extraRows; ++row) {
            const std::int64_t from
                = row < vocabularySize ? row % tinyVocabulary : row - vocabularySize + tinyVocabulary;
            for (std::int64_t column = 0; column < width; ++column)
                grown.mutableValues<_Float16>()[row * width + column]
                    = original.values<_Float16>()[from * width + column];
            if (lowerLogits && (row < ParakeetASR::TDTGreedyDecoder::firstOutputToken || row == vocabularySize))
                grown.mutableValues<_Float16>()[row] = _Float16(-30.0f);
        }
        weights.tensors[name] = original.ndim() == 2 ? grown : grown.reshape({ vocabularySize + extraRows });
    };
    grow("decoder.prediction.embed.weight", 1, false);
    grow("joint.joint_net.2.weight", 1 + durations, false);
    grow("joint.joint_net.2.bias", 1 + durations, true);
    Platform::Tensor::Safetensors::save(folder / "model.safetensors", weights.tensors, weights.metadata);
}

} // namespace

TEST(ParakeetTDTEngineNativeNetworks, transcribesARecordingThroughTheEngineManager)
{
    Tavrin::Testing::ScopedModelCache cache;
    Tavrin::Testing::TemporaryFolder checkpoint;
    writeTalkativeCheckpoint(checkpoint.path());
    Tavrin::Testing::TemporaryFolder modelFolder;
    ParakeetASR::Networks::ParakeetModelFolder::make(
        checkpoint.path(), modelFolder.path(), ParakeetASR::Networks::ParakeetModelFolder::WeightFormat::int8);
    // Served as a repository holding the folder ready to load (the engine's own repository stands for
    // the publisher's archive, which its own test installs).
    const std::string folderRepository = "tavrin-test/parakeet-talkative";
    Tavrin::Testing::LoopbackHub hub;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(modelFolder.path())) {
        if (entry.is_regular_file())
            hub.addFile(folderRepository, entry.path().lexically_relative(modelFolder.path()).generic_string(),
                fileText(entry.path()));
    }

    EngineManagerRig rig;
    rig.factory->parakeetLoader = [&](std::string, ParakeetASR::ParakeetASRModel::ProgressHandler progress) {
        return ParakeetASR::ParakeetASRModel::fromPretrained(
            rig.queue, folderRepository, std::move(progress), hub.endpoint());
    };
    EngineManager& manager = rig.start();
    manager.setManualEngineOverride(EngineID::parakeetTDT);
    auto download = rig.run(manager.download(EngineID::parakeetTDT));
    ASSERT_TRUE(download.outcome->done);
    ASSERT_FALSE(download.outcome->error);
    ASSERT_TRUE(manager.parakeetEngine() && manager.parakeetEngine()->model());
    EXPECT_EQ(manager.parakeetEngine()->model()->config().vocabSize, 300);

    const std::shared_ptr<SpeechEngine> engine = manager.activeEngine();
    ASSERT_EQ(engine, manager.parakeetEngine());
    const Tavrin::Testing::WavFile wav
        = Tavrin::Testing::readWavFile(Tavrin::Testing::fixturePath("speech/dictation-16k.wav"));
    std::vector<float> samples;
    for (std::int16_t sample : wav.firstChannel())
        samples.push_back(float(sample) / 32768.0f);
    auto transcription = rig.run(engine->transcribeAudio(samples, wav.sampleRate, Platform::Locale::Locale("en_US")));
    ASSERT_TRUE(transcription.outcome->done);
    ASSERT_FALSE(transcription.outcome->error);
    EXPECT_EQ(transcription.outcome->value->rfind("w", 0), 0u) << *transcription.outcome->value;
}
