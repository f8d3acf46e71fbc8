// SortformerDiarizer.h - who speaks when, for up to four speakers, with the streaming Sortformer network:
// log-mel chunks of 48 frames with left and right context go to the network together with a speaker
// cache and a FIFO of past frame embeddings; the chunks' speaker values are joined, binarised per
// speaker with hysteresis, merged across short gaps and renumbered.
//
// Threads: no locks. diarize() changes the caches, so one call at a time per diarizer. Loading blocks on
// the network and the disk, so fromPretrained() does that work on a WorkQueue and resumes on the
// caller's loop.
#pragma once

#include "AudioCommon/Protocols/SpeakerDiarizationModel.h"
#include "Platform/Async/Task.h"
#include "SpeechVAD/Diarization/DiarizationConfig.h"
#include "SpeechVAD/Diarization/DiarizationResult.h"
#include "SpeechVAD/Diarization/SortformerConfig.h"
#include "SpeechVAD/Diarization/SortformerCoreMLModel.h"
#include "SpeechVAD/Diarization/SortformerMelExtractor.h"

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

class SortformerDiarizer final : public AudioCommon::SpeakerDiarizationModel {
public:
    static constexpr const char* cacheFolderName = "halvo-speech";
    static constexpr const char* compiledFolderName = "Sortformer.mlmodelc";

    // Receives a fraction from 0 to 1 and a status text.
    using ProgressHandler = std::function<void(double fraction, const std::string& status)>;

    // "<owner>/Sortformer-Diarizer-CoreML", the owner being a setting of the build.
    static std::string defaultModelId();

    // A ready diarizer for `modelId`, loaded with the sizes its folder declares. An id the published
    // checkpoints table names (the default one does) stands for its publisher's archive: downloaded into
    // the speech-model cache, converted into "Sortformer.mlmodelc" beside it ("Preparing model..." at
    // 0.8), and deleted; a converted folder loads with no request. Any other id is a repository holding
    // "Sortformer.mlmodelc/**". Progress on the task's loop: "Downloading Sortformer model..." at 0 and
    // at 0.8 × each download fraction, "Loading CoreML model..." at 0.8, "Ready" at 1. Work runs on
    // `pool`, which must outlive the task. Throws the download's errors unchanged,
    // AudioModelError::modelLoadFailed "Conversion failed" (the converter's error underneath; nothing is
    // installed and the archive is removed), and what load() throws. `endpoint` replaces the model hub.
    static Platform::Async::Task<std::shared_ptr<SortformerDiarizer>> fromPretrained(Platform::Async::WorkQueue& pool,
        std::string modelId, ProgressHandler progressHandler = {}, std::optional<std::string> endpoint = std::nullopt);

    // Loads "Sortformer.mlmodelc" from `folder`; `modelId` names the model in errors. Blocks on the disk.
    // The chunk, cache, FIFO and embedding sizes come from the network's declared inputs; when the folder
    // keeps the window and filterbank the network was trained with, the diarizer makes those features.
    // Throws AudioModelError (modelLoadFailed): "CoreML model not found at <path>" when nothing is at
    // the path, "Failed to load CoreML model" with the runtime's or the shape check's error otherwise.
    static std::shared_ptr<SortformerDiarizer> load(const std::filesystem::path& folder, const std::string& modelId);

    // `config` must carry the network's sizes (nMels, spkcacheLen, fifoLen, fcDModel); with
    // `trainedFrontEnd` the features are the trained form (see SortformerMelExtractor).
    SortformerDiarizer(std::unique_ptr<SortformerCoreMLModel> model, SortformerConfig config,
        std::optional<SortformerMelExtractor::TrainedFrontEnd> trainedFrontEnd = std::nullopt);

    // Speaker segments of mono audio at `sampleRate` Hz (converted to the configuration's rate first),
    // thresholds from `config`. Sorted by start, speaker ids 0 ... numSpeakers − 1, no embeddings.
    // Never throws: a chunk the network fails on prints a warning and counts as silence.
    DiarizationResult diarize(std::span<const float> audio, int sampleRate, const DiarizationConfig& config);
    // The same with the default diarization thresholds, segments only.
    std::vector<AudioCommon::DiarizedSegment> diarize(std::span<const float> audio, int sampleRate) override;

    // Empties the speaker cache and the FIFO.
    void resetState();

    int inputSampleRate() const override { return m_config.sampleRate; }
    const SortformerCoreMLModel& model() const { return *m_model; }
    const SortformerMelExtractor& melExtractor() const { return m_melExtractor; }
    const SortformerConfig& config() const { return m_config; }

private:
    // Moves one network output's valid embeddings into the FIFO, the overflow into the speaker cache.
    void updateState(const SortformerOutput& output);
    // Speaker values of every chunk of `mel`, maxSpeakers per row, one row per 0.08 s.
    std::vector<float> speakerRows(const SortformerMelExtractor::Features& mel);

    std::unique_ptr<SortformerCoreMLModel> m_model;
    SortformerConfig m_config;
    SortformerMelExtractor m_melExtractor;
    float m_frameDuration;
    std::vector<float> m_spkcache;
    int m_spkcacheLength = 0;
    std::vector<float> m_fifo;
    int m_fifoLength = 0;
};

} // namespace SpeechVAD
