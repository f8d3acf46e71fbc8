// FireRedVADModel.h - offline speech regions of a whole recording with the compiled FireRedVAD network:
// 80-band Kaldi-style filterbank features every 10 ms, one speech probability per frame from the network
// (at most 6000 frames per call), a moving average, a threshold and joined regions.
//
// Keeps no state between detections; the four tuning members may be changed between calls. No locks:
// one caller at a time. Loading blocks on the network and the disk, so fromPretrained() does that work
// on a WorkQueue and resumes on the caller's loop.
#pragma once

#include "AudioCommon/Protocols/SpeechSegment.h"
#include "Platform/Async/Task.h"
#include "SpeechVAD/VAD/KaldiFbankExtractor.h"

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

class FireRedVADModel {
public:
    static constexpr const char* cacheFolderName = "halvo-speech";
    static constexpr const char* compiledFolderName = "fireredvad.mlmodelc";
    // Frames per network call (60 s of audio).
    static constexpr int maxFramesPerCall = 6000;
    // Seconds per feature frame.
    static constexpr float frameShiftSeconds = 0.01f;

    // Receives a fraction from 0 to 1 and a status text.
    using ProgressHandler = std::function<void(double fraction, const std::string& status)>;

    // "<owner>/FireRedVAD-CoreML", the owner being a setting of the build.
    static std::string defaultModelId();

    // For an id the settings table maps to the publisher's repository (the default id does): finds
    // "fireredvad.mlmodelc" in that repository's speech-model cache folder and loads it with no request;
    // else downloads only the publisher's checkpoint and feature statistics into that folder, converts
    // them into "fireredvad.mlmodelc" there ("Preparing model..." at 0.8; a conversion that fails throws
    // AudioModelError modelLoadFailed "Conversion failed" with the reason underneath) and deletes them.
    // Any other id: downloads "fireredvad.mlmodelc/**", "config.json" and "cmvn.json" into the cache (or
    // finds them there) and loads the compiled model from that folder; the two JSON files are not read.
    // Progress on the task's loop: "Downloading model..." at 0 and at 0.8 × each download fraction,
    // "Loading CoreML model..." at 0.8, "Ready" at 1. Work runs on `pool`, which must outlive the task.
    // Throws the download's errors and what loading throws (see fromLocal). `endpoint` replaces the hub.
    static Platform::Async::Task<std::shared_ptr<FireRedVADModel>> fromPretrained(Platform::Async::WorkQueue& pool,
        std::string modelId, ProgressHandler progressHandler = {}, std::optional<std::string> endpoint = std::nullopt);

    // Loads "fireredvad.mlmodelc" from the folder `path`. Blocks on the disk. Throws AudioModelError
    // (modelLoadFailed, `path` as the model) "CoreML model not found at <path>" when nothing is there,
    // and the runtime's MLModelError as it stands when the runtime refuses the model.
    static std::shared_ptr<FireRedVADModel> fromLocal(const std::string& path);

    explicit FireRedVADModel(std::unique_ptr<Platform::ModelRuntime::MLModel> coremlModel);
    ~FireRedVADModel();
    FireRedVADModel(const FireRedVADModel&) = delete;
    FireRedVADModel& operator=(const FireRedVADModel&) = delete;

    // Speech regions of mono audio at `sampleRate` Hz (converted to 16 kHz first), in time order. Never
    // throws; audio below one frame (400 samples at 16 kHz) gives none. A network call that fails counts
    // its frames as silence.
    std::vector<AudioCommon::SpeechSegment> detectSpeech(std::span<const float> audio, int sampleRate);
    // The same from features as featureExtractor() makes them (80 values per frame, frame-major); fewer
    // than 80 values give none.
    std::vector<AudioCommon::SpeechSegment> detectSpeechFromFeatures(std::span<const float> features);

    // Moving average over `windowSize` / 2 frames on each side, cut at both ends (the mean of the values
    // that exist); the input unchanged unless 1 < windowSize < the number of values.
    static std::vector<float> smoothProbabilities(std::span<const float> probabilities, int windowSize);
    // Runs of values ≥ `threshold` as (frameShift × first, frameShift × end) regions, kept when at least
    // `minSpeechDuration` long; a region starting less than `minSilenceDuration` after the previous kept
    // one's end extends it instead.
    static std::vector<AudioCommon::SpeechSegment> probabilitiesToSegments(std::span<const float> probabilities,
        float threshold, float frameShift, float minSpeechDuration, float minSilenceDuration);

    const Platform::ModelRuntime::MLModel& coremlModel() const { return *m_coremlModel; }
    const KaldiFbankExtractor& featureExtractor() const { return m_featureExtractor; }

    // A frame is speech when its smoothed probability is at least this.
    float speechThreshold = 0.4f;
    // Moving-average window in frames.
    int smoothWindowSize = 5;
    // Seconds; shorter speech regions are dropped.
    float minSpeechDuration = 0.2f;
    // Seconds; shorter gaps between regions are closed.
    float minSilenceDuration = 0.2f;

private:
    static Platform::Async::Task<std::shared_ptr<FireRedVADModel>> installPublished(Platform::Async::WorkQueue& pool,
        std::string modelId, std::string repository, std::vector<std::string> files, ProgressHandler progressHandler,
        std::optional<std::string> endpoint);
    static std::shared_ptr<FireRedVADModel> loadFolder(const std::filesystem::path& folder, const std::string& modelId);
    // One network call on `frameCount` frames; empty when anything fails.
    std::vector<float> infer(std::span<const float> features, int frameCount);
    std::vector<AudioCommon::SpeechSegment> detectInFrames(std::span<const float> features, int frames);

    std::unique_ptr<Platform::ModelRuntime::MLModel> m_coremlModel;
    KaldiFbankExtractor m_featureExtractor;
};

} // namespace SpeechVAD
