// SileroVADModel.h - speech probability of 32 ms pieces of 16 kHz mono audio (Silero network, v5).
//
// Two variants: `mlx` runs SileroVADNetwork on the tensor layer, `coreml` runs the compiled model folder
// silero_vad.mlmodelc through the model runtime with float16 inputs, outputs and states. The model keeps
// the recurrent state and the last 64 samples of the previous chunk, so a stream is fed chunk after
// chunk; resetState() starts a new stream.
//
// Threads: no locks; one caller at a time (the application uses it on its main thread). Loading blocks
// on the network and the disk, so fromPretrained() does that work on a WorkQueue and resumes on the
// caller's loop. Shared through std::shared_ptr by its loader and the segmenters that score with it.
#pragma once

#include "AudioCommon/Protocols/ModelMemoryManageable.h"
#include "AudioCommon/Protocols/SpeechSegment.h"
#include "AudioCommon/Protocols/StreamingVADProvider.h"
#include "AudioCommon/Protocols/VoiceActivityDetectionModel.h"
#include "Platform/Async/Task.h"
#include "Platform/ModelRuntime/MLMultiArray.h"
#include "Platform/Tensor/Tensor.h"
#include "SpeechVAD/VAD/SileroVADEngine.h"
#include "SpeechVAD/VAD/VADConfig.h"

#include <array>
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

class SileroVADNetwork;

class SileroVADModel final : public AudioCommon::StreamingVADProvider,
                             public AudioCommon::VoiceActivityDetectionModel,
                             public AudioCommon::ModelMemoryManageable {
public:
    static constexpr int modelSampleRate = 16000;
    // Samples per chunk: 32 ms at 16 kHz.
    static constexpr int samplesPerChunk = 512;
    // Samples of the previous chunk that precede each chunk in the network's input.
    static constexpr int contextSize = 64;
    static constexpr int inputSize = contextSize + samplesPerChunk;
    static constexpr int stateSize = 128;
    // The package folder of the model cache.
    static constexpr const char* cacheFolderName = "halvo-speech";

    // Receives a fraction from 0 to 1 and a status text ("Downloading model...", "Ready", ...).
    using ProgressHandler = std::function<void(double fraction, const std::string& status)>;

    // The repository used when the caller names none: "<owner>/Silero-VAD-v5-MLX" or
    // "<owner>/Silero-VAD-v5-CoreML", the owner being a setting of the build.
    static std::string defaultModelId(SileroVADEngine engine);

    // Downloads the variant's files into the speech-model cache (or finds them there), then loads the
    // model from that folder. Progress reports run on the task's loop, in order: "Downloading model..."
    // at 0; download fractions f as ("Downloading CoreML model..." or "Downloading weights...", 0.8 × f);
    // "Loading CoreML model..." or "Loading model..." at 0.8; "Ready" at 1. The download and the load
    // run on `pool`, which must outlive the task. Throws what the cache and download throw
    // (std::filesystem::filesystem_error, AudioCommon::DownloadError) and what load() throws. `endpoint`
    // replaces the public model hub (tests use a local one). Main loop.
    static Platform::Async::Task<std::shared_ptr<SileroVADModel>> fromPretrained(Platform::Async::WorkQueue& pool,
        std::optional<std::string> modelId, SileroVADEngine engine, ProgressHandler progressHandler = {},
        std::optional<std::string> endpoint = std::nullopt);

    // Loads the variant from a model folder that already holds its files ("model.safetensors" for
    // mlx, "silero_vad.mlmodelc" for coreml); `modelId` names the model in errors. Blocks on the disk:
    // not on the main thread. Throws, and returns no partial model:
    // - mlx: MLXCommon::WeightLoadingError (noWeightsFound) without model.safetensors,
    //   Platform::Tensor::SafetensorsError for a file that cannot be read, nn::UpdateError for a weight
    //   name the network does not have (missing weights keep their initial values);
    // - coreml: AudioCommon::AudioModelError (modelLoadFailed) with "CoreML model not found at <path>"
    //   or "Failed to load CoreML model" and the runtime's error.
    static std::shared_ptr<SileroVADModel> load(
        const std::filesystem::path& folder, const std::string& modelId, SileroVADEngine engine);

    ~SileroVADModel() override;
    SileroVADModel(const SileroVADModel&) = delete;
    SileroVADModel& operator=(const SileroVADModel&) = delete;

    SileroVADEngine engine() const { return m_engine; }

    int inputSampleRate() const override { return modelSampleRate; }
    int chunkSize() const override { return samplesPerChunk; }
    // Speech probability (0 to 1) of exactly 512 mono samples at 16 kHz, with the state and context left
    // by the previous chunk; any other length stops the program. The coreml variant answers 0 when the
    // step fails (after unload(), or a runtime error), keeping its recurrent state; so does the mlx
    // variant after unload(). The context moves on in every case.
    float processChunk(std::span<const float> chunk) override;
    // Zero recurrent state and 64 zero context samples: the next chunk starts a new stream.
    void resetState() override;

    // The speech segments of a whole recording (mono, `sampleRate` Hz; resampled to 16 kHz first when
    // it differs): resets the state, scores every 512-sample chunk (a final partial chunk padded with
    // zeros) and binarises the probabilities with the config's onset, offset, minimum speech and
    // minimum silence durations. Segments in time order, in seconds.
    std::vector<AudioCommon::SpeechSegment> detectSpeech(
        std::span<const float> audio, int sampleRate, const VADConfig& config);
    // The same with onset 0.5, offset 0.35, minimum speech 0.25 s and minimum silence 0.1 s.
    std::vector<AudioCommon::SpeechSegment> detectSpeech(std::span<const float> audio, int sampleRate) override;

    // True from creation until unload().
    bool isLoaded() const override { return m_isLoaded; }
    // Releases the weights (mlx) or the compiled model (coreml); the stream state stays. Only the first
    // call does anything. A model is never loaded again: load a new one.
    void unload() override;
    // Bytes of the network's parameters for a loaded mlx model; 0 otherwise (the coreml variant's memory
    // belongs to the runtime).
    std::int64_t memoryFootprint() const override;

private:
    SileroVADModel(SileroVADEngine engine, std::unique_ptr<SileroVADNetwork> network,
        std::unique_ptr<Platform::ModelRuntime::MLModel> coremlModel);

    float runNetwork(std::span<const float> input);
    float runCompiledModel(std::span<const float> input);

    SileroVADEngine m_engine;
    bool m_isLoaded = true;
    std::unique_ptr<SileroVADNetwork> m_network;
    std::optional<Platform::Tensor::Tensor> m_h;
    std::optional<Platform::Tensor::Tensor> m_c;
    std::unique_ptr<Platform::ModelRuntime::MLModel> m_coremlModel;
    std::optional<Platform::ModelRuntime::MLMultiArray> m_coremlH;
    std::optional<Platform::ModelRuntime::MLMultiArray> m_coremlC;
    std::array<float, contextSize> m_context {};
};

} // namespace SpeechVAD
