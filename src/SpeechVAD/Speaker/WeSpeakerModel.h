// WeSpeakerModel.h - 256-value speaker embeddings of unit length from stretches of speech.
//
// Two engines: `mlx` runs WeSpeakerNetwork on the tensor layer; `coreml` runs the compiled model folder
// wespeaker.mlmodelc through the model runtime ("mel" [1, B, 80] float16 in, "embedding" out, B the
// smallest of ten frame buckets that holds the features). Both take MelFeatureExtractor's features.
//
// Threads: no locks; one caller at a time. Loading blocks on the disk, so fromPretrained() does that work
// on a WorkQueue and resumes on the caller's loop. Shared through std::shared_ptr by its loader and the
// diarization pipeline.
#pragma once

#include "AudioCommon/Protocols/ModelMemoryManageable.h"
#include "AudioCommon/Protocols/SpeakerEmbeddingModel.h"
#include "Platform/Async/Task.h"
#include "SpeechVAD/Speaker/MelFeatureExtractor.h"
#include "SpeechVAD/Speaker/WeSpeakerEngine.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Platform::Async {
class WorkQueue;
}
namespace Platform::ModelRuntime {
class MLModel;
}

namespace SpeechVAD {

class WeSpeakerNetwork;

class WeSpeakerModel final : public AudioCommon::SpeakerEmbeddingModel, public AudioCommon::ModelMemoryManageable {
public:
    static constexpr int speakerEmbeddingDimension = 256;
    static constexpr int modelSampleRate = 16000;
    static constexpr const char* cacheFolderName = "halvo-speech";
    // The compiled model folder of the coreml engine.
    static constexpr const char* compiledFolderName = "wespeaker.mlmodelc";

    using ProgressHandler = std::function<void(double fraction, const std::string& status)>;

    // "<owner>/WeSpeaker-ResNet34-LM-MLX" and "<owner>/WeSpeaker-ResNet34-LM-CoreML", the owner being a
    // setting of the build.
    static std::string defaultModelId();
    static std::string defaultCoreMLModelId();

    // Downloads the engine's files into the speech-model cache (or finds them there), then loads the model
    // from that folder. A repository the settings table maps to the publisher's checkpoint (both defaults
    // do, see PublishedSpeakerModels.h) is installed from it, converted once into model.safetensors, from
    // which the coreml engine's compiled folder is made; a conversion reports ("Preparing model...", 0.8). Progress on
    // the task's loop: "Downloading speaker embedding model..." at 0; download fractions f as ("Downloading weights..."
    // or "Downloading CoreML model...", 0.8 × f); "Loading model..." or "Loading CoreML model..." at 0.8; "Ready" at 1.
    // Work runs on `pool`, which must outlive the task. Throws what the download and load() throw. `endpoint` replaces
    // the public model hub.
    static Platform::Async::Task<std::shared_ptr<WeSpeakerModel>> fromPretrained(Platform::Async::WorkQueue& pool,
        std::optional<std::string> modelId, WeSpeakerEngine engine, ProgressHandler progressHandler = {},
        std::optional<std::string> endpoint = std::nullopt);

    // Loads the engine from a folder holding "model.safetensors" (mlx) or "wespeaker.mlmodelc" (coreml);
    // `modelId` names the model in errors. Blocks on the disk. Throws, returning no partial model:
    // - mlx: MLXCommon::WeightLoadingError without model.safetensors, SafetensorsError for an unreadable
    //   file, nn::UpdateError when a parameter is missing or has another shape;
    // - coreml: AudioModelError (modelLoadFailed) "CoreML model not found at <path>" or "Failed to load
    //   CoreML model" with the runtime's error.
    static std::shared_ptr<WeSpeakerModel> load(
        const std::filesystem::path& folder, const std::string& modelId, WeSpeakerEngine engine);

    ~WeSpeakerModel() override;
    WeSpeakerModel(const WeSpeakerModel&) = delete;
    WeSpeakerModel& operator=(const WeSpeakerModel&) = delete;

    WeSpeakerEngine engine() const { return m_engine; }
    int inputSampleRate() const override { return modelSampleRate; }
    // 256 for the published network; a small test model's own width otherwise.
    int embeddingDimension() const override { return m_embeddingDimension; }

    // The embedding of mono audio at `sampleRate` Hz (converted to 16 kHz first). Never throws: empty
    // audio, a failing compiled model and an unloaded model give 256 zeros.
    std::vector<float> embed(std::span<const float> audio, int sampleRate) override;

    // Dot product over the product of the norms; 0 when the lengths differ or are zero, or when that
    // product is not positive.
    static float cosineSimilarity(std::span<const float> a, std::span<const float> b);

    // The frame bucket the compiled model is fed: the smallest of 20, 50, ..., 2000 holding `frames`;
    // 2000 above 1500 (later frames are dropped).
    static int frameBucket(int frames);

    bool isLoaded() const override { return m_isLoaded; }
    // Releases the network's weights or the compiled model; only the first call does anything.
    void unload() override;
    // Bytes of the network's parameters while loaded on mlx; 0 otherwise.
    std::int64_t memoryFootprint() const override;

    const MelFeatureExtractor& melExtractor() const { return m_melExtractor; }

private:
    WeSpeakerModel(WeSpeakerEngine engine, std::unique_ptr<WeSpeakerNetwork> network,
        std::unique_ptr<Platform::ModelRuntime::MLModel> coremlModel);

    std::vector<float> runCompiledModel(const MelFeatureExtractor::Features& features);

    WeSpeakerEngine m_engine;
    int m_embeddingDimension = speakerEmbeddingDimension;
    bool m_isLoaded = true;
    std::unique_ptr<WeSpeakerNetwork> m_network;
    MelFeatureExtractor m_melExtractor;
    std::unique_ptr<Platform::ModelRuntime::MLModel> m_coremlModel;
};

} // namespace SpeechVAD
