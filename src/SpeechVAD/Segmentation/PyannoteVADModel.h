// PyannoteVADModel.h - finds the speech in a whole recording with the segmentation network: speech
// probability = 1 − p(nobody speaks), scored over 10-second windows every second, averaged on one time
// grid and binarised with hysteresis, minimum durations and gap merging.
//
// Threads: no locks; one caller at a time. detectSpeech() runs the network (about ten windows per
// second of audio) and loading blocks on the disk, so neither belongs on the main thread:
// fromPretrained() does its work on a WorkQueue and resumes on the caller's loop. Shared through
// std::shared_ptr by its loader and its users.
#pragma once

#include "AudioCommon/Protocols/ModelMemoryManageable.h"
#include "AudioCommon/Protocols/SpeechSegment.h"
#include "AudioCommon/Protocols/VoiceActivityDetectionModel.h"
#include "Platform/Async/Task.h"
#include "SpeechVAD/Segmentation/SegmentationConfig.h"
#include "SpeechVAD/VAD/VADConfig.h"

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

namespace SpeechVAD {

class SegmentationModel;

class PyannoteVADModel final : public AudioCommon::VoiceActivityDetectionModel,
                               public AudioCommon::ModelMemoryManageable {
public:
    // Output frames of the network for one 10-second window at 16 kHz.
    static constexpr int framesPerWindow = 589;
    // The package folder of the model cache.
    static constexpr const char* cacheFolderName = "halvo-speech";

    // Receives a fraction from 0 to 1 and a status text ("Downloading model...", "Ready", ...).
    using ProgressHandler = std::function<void(double fraction, const std::string& status)>;

    // "<owner>/Pyannote-Segmentation-MLX", the owner being a setting of the build.
    static std::string defaultModelId();

    // Downloads the repository into the speech-model cache (or finds it there) and loads its
    // "model.safetensors" into the network those weights describe. A repository the settings table maps
    // to the publisher's checkpoint (the default one does, see PublishedSpeakerModels.h) is installed
    // from that checkpoint instead, converted once. Progress runs on the task's loop, in order:
    // ("Downloading model...", 0), download fractions f as ("Downloading weights...", 0.8 × f), when
    // converting ("Preparing model...", 0.8), ("Loading model...", 0.8), ("Ready", 1). The work runs on
    // `pool`, which must outlive the task. Throws what the cache and the download throw and what load()
    // throws; no partial model is returned. `endpoint` replaces the public model hub (tests use a local
    // one). Main loop.
    static Platform::Async::Task<std::shared_ptr<PyannoteVADModel>> fromPretrained(Platform::Async::WorkQueue& pool,
        std::string modelId, VADConfig vadConfig = VADConfig::pyannoteDefault, ProgressHandler progressHandler = {},
        std::optional<std::string> endpoint = std::nullopt);

    // Loads a model folder holding "model.safetensors", sizes read off the weights (see
    // loadSafetensorsWeights for what it throws). Blocks on the disk: not on the main thread.
    static std::shared_ptr<PyannoteVADModel> load(const std::filesystem::path& folder, const VADConfig& vadConfig);

    // A detector around a network that is already loaded (tests pass a scripted one).
    PyannoteVADModel(std::shared_ptr<SegmentationModel> model, const VADConfig& vadConfig);
    ~PyannoteVADModel() override;
    PyannoteVADModel(const PyannoteVADModel&) = delete;
    PyannoteVADModel& operator=(const PyannoteVADModel&) = delete;

    const VADConfig& vadConfig() const { return m_vadConfig; }
    const SegmentationConfig& segConfig() const { return m_segConfig; }
    int inputSampleRate() const override { return m_segConfig.sampleRate; }

    // Speech segments of mono audio at `sampleRate` Hz (converted to 16 kHz first when it differs), in
    // seconds of the audio's own time line, in time order. No segments for empty audio, and none after
    // unload(): the released network cannot run, nor for a vadConfig whose window is shorter than the
    // network's input (991 samples). Never throws: any failure (a vadConfig whose window or step cannot
    // form windows) is logged and finds no speech.
    std::vector<AudioCommon::SpeechSegment> detectSpeech(std::span<const float> audio, int sampleRate) override;

    // The averaged speech probability of every frame (windowDuration / 589 s) of the audio that
    // detectSpeech() binarises; empty for empty audio, after unload() or for a window shorter than the
    // network's input. Throws AudioCommon::AudioModelError (invalidConfiguration) for a vadConfig whose
    // window or step cannot form windows.
    std::vector<float> speechProbabilities(std::span<const float> audio, int sampleRate);

    bool isLoaded() const override { return m_isLoaded; }
    // Releases the network's parameters; only the first call does anything. Nothing reloads it.
    void unload() override;
    // Bytes of the network's parameters while loaded, 0 afterwards.
    std::int64_t memoryFootprint() const override;

private:
    std::shared_ptr<SegmentationModel> m_model;
    VADConfig m_vadConfig;
    SegmentationConfig m_segConfig = SegmentationConfig::defaultConfig();
    bool m_isLoaded = true;
};

} // namespace SpeechVAD
