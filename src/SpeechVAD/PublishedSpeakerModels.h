// PublishedSpeakerModels.h - the settings table from the speaker-model repositories this module asks for
// to the checkpoints their publishers really publish, and installing one of those: what conversion
// needs is downloaded into the speech-model cache, converted into the folder the model loads
// (model.safetensors) and deleted. A folder already converted loads with no request.
//
// installSpeakerCheckpoint() blocks on the network and the disk: a worker's job. The rest is pure.
#pragma once

#include "AudioCommon/Loading/HuggingFaceDownloader.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace SpeechVAD {

struct PublishedSpeakerCheckpoint {
    enum class Kind { segmentation, speakerEmbedding };

    // The publisher's repository on the model hub ("owner/name").
    std::string repository;
    // The state-dict file and the configuration beside it: all conversion needs.
    std::string weights;
    std::string configuration;
    Kind kind = Kind::segmentation;
};

// The published checkpoint that stands for `modelId` (the default repositories of the segmentation
// and speaker-embedding models, and the publishers' own ids), or nothing for a repository that holds a
// model folder ready to load.
std::optional<PublishedSpeakerCheckpoint> publishedSpeakerCheckpoint(const std::string& modelId);

// Converts <from>/<weights> with <from>/<configuration> into <to>/model.safetensors, written in one step.
// Throws ParakeetASR::Networks::ModelFolderError (a checkpoint or configuration that cannot be read or
// describes another network), SafetensorsError and std::filesystem::filesystem_error (writing).
void convertSpeakerCheckpoint(
    const PublishedSpeakerCheckpoint& published, const std::filesystem::path& from, const std::filesystem::path& to);

// Returns the cache folder of the publisher's repository holding model.safetensors. When it is not there
// yet: downloads the two files (`downloadProgress` as the download goes), calls `preparing`, converts them
// and deletes what was downloaded. Throws the cache's and the download's errors unchanged (a gated
// repository's refusal says how to get access), and AudioCommon::AudioModelError (modelLoadFailed, with
// `modelId`) when a file is missing from the repository or the conversion fails; then nothing of the
// attempt is left in the folder, so the next one starts afresh.
std::filesystem::path installSpeakerCheckpoint(const std::string& modelId, const PublishedSpeakerCheckpoint& published,
    const std::optional<std::string>& endpoint,
    const AudioCommon::HuggingFaceDownloader::ProgressHandler& downloadProgress,
    const std::function<void()>& preparing);

} // namespace SpeechVAD
