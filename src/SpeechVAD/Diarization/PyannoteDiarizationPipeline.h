// PyannoteDiarizationPipeline.h - who spoke when in a whole recording: 10-second windows overlapping by
// half through the segmentation network (up to three local speakers each), one speaker embedding per
// local speaker from the stretches where it talks alone, agglomerative clustering into global speakers,
// and segments rebuilt from the stretch of time each window owns. An optional Silero filter first
// decides whether there is speech at all and then trims every segment to the detected speech.
//
// Threads: diarize() and extractSpeaker() run synchronously on the caller's thread (seconds of work per
// minute of audio: not the main thread), one call at a time per pipeline; the models are shared with
// their loader.
#pragma once

#include "AudioCommon/Protocols/SpeakerEmbeddingModel.h"
#include "AudioCommon/Protocols/SpeakerExtractionCapable.h"
#include "Platform/Async/Task.h"
#include "SpeechVAD/Diarization/DiarizationConfig.h"
#include "SpeechVAD/Diarization/DiarizationResult.h"
#include "SpeechVAD/Segmentation/SegmentationConfig.h"
#include "SpeechVAD/Speaker/WeSpeakerEngine.h"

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
class SileroVADModel;
class WeSpeakerModel;

class PyannoteDiarizationPipeline final : public AudioCommon::SpeakerExtractionCapable {
public:
    // Seconds per segmentation frame (10 s / 589), in single precision.
    static constexpr float frameStep = 0.016977929f;

    using ProgressHandler = std::function<void(double fraction, const std::string& status)>;

    // Loads the segmentation weights of `segModelId`, the embedding model (`embModelId`, or the engine's
    // default repository) and, with `useVADFilter`, the Silero detector (mlx). Progress on the task's
    // loop: "Downloading segmentation model..." at 0, segmentation download f as ("Downloading
    // segmentation weights...", 0.3 f), "Downloading speaker embedding model..." at 0.3, the embedding
    // loader's reports (f, text) as (0.3 + 0.4 f, text), with the filter "Downloading VAD filter model..."
    // at 0.7 and its reports as (0.7 + 0.25 f, text), "Ready" at 1. Throws the first error of any step.
    static Platform::Async::Task<std::shared_ptr<PyannoteDiarizationPipeline>> fromPretrained(
        Platform::Async::WorkQueue& pool, std::string segModelId, std::optional<std::string> embModelId,
        WeSpeakerEngine embeddingEngine, bool useVADFilter, ProgressHandler progressHandler = {},
        std::optional<std::string> endpoint = std::nullopt);

    // A pipeline around loaded models. `vadModel` may be null. Tests pass a scripted segmentation network
    // and any embedding model; embeddingModel() is then null unless it is a WeSpeakerModel.
    PyannoteDiarizationPipeline(std::shared_ptr<SegmentationModel> segmentationModel,
        std::shared_ptr<AudioCommon::SpeakerEmbeddingModel> embeddingModel, std::shared_ptr<SileroVADModel> vadModel);
    ~PyannoteDiarizationPipeline() override;

    int inputSampleRate() const override { return m_segConfig.sampleRate; }
    const std::shared_ptr<WeSpeakerModel>& embeddingModel() const { return m_embeddingModel; }

    // Never throws. Audio at another rate is converted to 16 kHz first.
    DiarizationResult diarize(std::span<const float> audio, int sampleRate, const DiarizationConfig& config);
    std::vector<AudioCommon::DiarizedSegment> diarize(std::span<const float> audio, int sampleRate) override;

    // The segments of the speaker whose embedding is closest (cosine) to `targetEmbedding`; the lower id
    // on ties, speaker 0 when nothing is similar.
    std::vector<AudioCommon::SpeechSegment> extractSpeaker(std::span<const float> audio, int sampleRate,
        std::span<const float> targetEmbedding, const DiarizationConfig& config);
    std::vector<AudioCommon::SpeechSegment> extractSpeaker(
        std::span<const float> audio, int sampleRate, std::span<const float> targetEmbedding) override;

private:
    std::shared_ptr<SegmentationModel> m_segmentationModel;
    SegmentationConfig m_segConfig;
    std::shared_ptr<AudioCommon::SpeakerEmbeddingModel> m_embedder;
    std::shared_ptr<WeSpeakerModel> m_embeddingModel;
    std::shared_ptr<SileroVADModel> m_vadModel;
};

} // namespace SpeechVAD
