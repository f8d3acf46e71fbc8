// ParakeetASRModel.h - the Parakeet-TDT recogniser: three compiled networks ("encoder", the prediction
// network "decoder" and "joint"), the mel front end, the vocabulary and the configuration.
//
// Created loaded by fromPretrained() and shared with std::shared_ptr; unload() releases the networks
// for good. transcribe() blocks (call it off the main thread) and may run on two threads at once (an
// abandoned call can still be finishing): every buffer is local to a call, the networks serialise
// their own predictions, lastConfidence is atomic and unload() never pulls a network from under a
// running call. transcribe() is virtual so hosts can be tested against a stand-in recogniser.
#pragma once

#include "AudioCommon/Protocols/ModelMemoryManageable.h"
#include "AudioCommon/Protocols/SpeechRecognitionModel.h"
#include "AudioCommon/Protocols/TranscriptionResult.h"
#include "ParakeetASR/MelPreprocessor.h"
#include "ParakeetASR/ParakeetConfig.h"
#include "ParakeetASR/ParakeetVocabulary.h"
#include "Platform/Async/Task.h"
#include "Platform/Async/WorkQueue.h"
#include "Platform/ModelRuntime/MLComputeUnits.h"
#include "Platform/ModelRuntime/MLDictionaryFeatureProvider.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace Platform::ModelRuntime {
class MLModel;
}

namespace ParakeetASR {

// As a SpeechRecognitionModel it never fails: transcribe() through that interface is transcribeText()
// and transcribeDetailed() is transcribeResult(); its own transcribe() below throws.
class ParakeetASRModel : public AudioCommon::ModelMemoryManageable, public AudioCommon::SpeechRecognitionModel {
public:
    // A fraction from 0 to 1 and a status text; fromPretrained() calls it on the loop that runs it.
    using ProgressHandler = std::function<void(double fraction, const std::string& status)>;
    using MLModel = Platform::ModelRuntime::MLModel;

    // Model-hub repositories of the 4-bit and the 8-bit conversion.
    static const std::string& defaultModelId();
    static const std::string& int8ModelId();
    // Mel-frame lengths the encoder takes; inputs are extended to the first that fits.
    static constexpr std::array<std::int64_t, 10> frameBuckets { 100, 200, 300, 400, 500, 750, 1000, 1500, 2000, 3000 };
    // What memoryFootprint() states while loaded (a fixed figure, not a measurement).
    static constexpr std::int64_t loadedFootprint = 330'301'440;

    // Fetches the model files of the repository `modelId` into the speech-model cache ("halvo-speech")
    // unless they are there, then loads configuration, vocabulary and networks, on `pool`. Reports
    // 0.0 "Downloading model...", the download's fractions × 0.7, then 0.7 "Loading configuration...",
    // 0.75 "Loading vocabulary...", 0.8 "Loading CoreML models...", 0.9 "Loading decoder...", 0.95
    // "Loading joint network..." and 1.0 "Model loaded". Throws AudioModelError::modelLoadFailed for an
    // unresolvable cache folder ("Failed to resolve cache directory"), a failed download ("Download
    // failed"), the vocabulary ("Failed to load vocabulary") and a network (named by the network);
    // config.json's own reading or decoding error unchanged. `endpoint` replaces the public hub.
    // A repository that stands for a publisher's archive (PublishedCheckpoints.h) is fetched as that
    // archive into the publisher repository's cache folder unless the folder is already converted,
    // converted there (0.7 "Preparing model...", "Conversion failed" when it cannot be) and deleted;
    // its failures name the publisher's repository, the model the user installs.
    static Platform::Async::Task<std::shared_ptr<ParakeetASRModel>> fromPretrained(Platform::Async::WorkQueue& pool,
        std::string modelId, ProgressHandler progressHandler = {}, std::optional<std::string> endpoint = std::nullopt);

    // Loads the compiled network <name>.mlmodelc in `folder`. Throws AudioModelError::modelLoadFailed
    // naming the network: "CoreML model not found at <path>" or "Failed to compile/load CoreML model"
    // with the runtime's error. Blocks on the disk.
    static std::shared_ptr<MLModel> loadModel(const std::string& name, const std::filesystem::path& folder,
        Platform::ModelRuntime::MLComputeUnits computeUnits);

    // A loaded model of these parts (fromPretrained() ends here). The networks must be set. Throws
    // AudioModelError::invalidConfiguration, naming the member, when `config` disagrees with a shape the
    // networks declare (mel bins, hidden sizes, decoder layers, token and duration scores).
    ParakeetASRModel(ParakeetConfig config, std::shared_ptr<MLModel> encoder, std::shared_ptr<MLModel> decoder,
        std::shared_ptr<MLModel> joint, ParakeetVocabulary vocabulary);
    ~ParakeetASRModel() override;
    ParakeetASRModel(const ParakeetASRModel&) = delete;
    ParakeetASRModel& operator=(const ParakeetASRModel&) = delete;

    ParakeetConfig config() const { return m_config; }
    const MelPreprocessor& melPreprocessor() const { return m_melPreprocessor; }
    const ParakeetVocabulary& vocabulary() const { return m_vocabulary; }
    // The networks; null after unload().
    std::shared_ptr<MLModel> encoder() const;
    std::shared_ptr<MLModel> decoder() const;
    std::shared_ptr<MLModel> joint() const;
    // The confidence of the last successful transcription; 0 before the first.
    float lastConfidence() const { return m_lastConfidence.load(); }
    int inputSampleRate() const override { return static_cast<int>(m_config.sampleRate); }

    // The text of mono samples at `sampleRate` Hz (resampled to the model's rate when it differs); may
    // be empty. Sets lastConfidence. Throws AudioModelError::inferenceFailed for audio too short for
    // the front end ("mel") or longer than 3000 mel frames ("mel padding"), after unload()
    // ("transcription") and for encoder or decoder outputs off the contract; MLModelError when a
    // network fails. Blocking.
    virtual std::string transcribe(std::span<const float> audio, int sampleRate);
    // Transcribes sampleRate zero samples (one second) and drops the text; throws what that throws.
    virtual void warmUp();
    // `features` ([1, numMelBins, T]) extended with zero frames to the first bucket that holds T, or
    // returned as it is when T is a bucket. Throws AudioModelError::inferenceFailed for T > 3000.
    virtual Platform::ModelRuntime::MLMultiArray padMel(Platform::ModelRuntime::MLMultiArray features) const;
    // Runs the encoder on the extended features ("mel") and the valid frame count ("length"); returns
    // its outputs. Throws the runtime's error, or AudioModelError::inferenceFailed after unload().
    virtual Platform::ModelRuntime::MLDictionaryFeatureProvider runEncoder(
        Platform::ModelRuntime::MLMultiArray mel, std::int64_t length);

    // transcribe() that never fails: a failure is logged and gives "".
    std::string transcribeText(std::span<const float> audio, int sampleRate);
    // The text with its language ("english", "french", ... as recognised from the text; absent for no
    // text or no recognisable language) and lastConfidence (0 for no text). Never fails.
    AudioCommon::TranscriptionResult transcribeResult(std::span<const float> audio, int sampleRate);

    bool isLoaded() const override;
    // Releases the three networks; transcriptions fail afterwards. A second call does nothing.
    void unload() override;
    std::int64_t memoryFootprint() const override;

protected:
    std::string recognisedText(std::span<const float> audio, int sampleRate) override;
    AudioCommon::TranscriptionResult recognisedResult(std::span<const float> audio, int sampleRate) override;

    // A stand-in recogniser for hosts' tests: the default configuration, no networks, not loaded.
    ParakeetASRModel();

private:
    struct Networks {
        std::shared_ptr<MLModel> encoder;
        std::shared_ptr<MLModel> decoder;
        std::shared_ptr<MLModel> joint;
    };
    // The networks of one call, or AudioModelError::inferenceFailed after unload().
    Networks loadedNetworks() const;

    ParakeetConfig m_config;
    MelPreprocessor m_melPreprocessor;
    ParakeetVocabulary m_vocabulary;
    mutable std::mutex m_networksMutex;
    Networks m_networks;
    bool m_isLoaded = false;
    std::atomic<float> m_lastConfidence { 0.0f };
};

} // namespace ParakeetASR
