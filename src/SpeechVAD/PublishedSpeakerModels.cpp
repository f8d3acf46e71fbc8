// PublishedSpeakerModels.cpp - the table, the conversion of a downloaded checkpoint and the install.
#include "SpeechVAD/PublishedSpeakerModels.h"

#include "AudioCommon/AudioLog.h"
#include "AudioCommon/Protocols/AudioModelError.h"
#include "ParakeetASR/Nemo/TorchCheckpoint.h"
#include "SpeechVAD/CheckpointReading.h"
#include "SpeechVAD/Segmentation/PyannoteVADModel.h"
#include "SpeechVAD/Segmentation/SegmentationCheckpoint.h"
#include "SpeechVAD/Speaker/WeSpeakerCheckpoint.h"
#include "SpeechVAD/Speaker/WeSpeakerModel.h"

#include <map>

namespace SpeechVAD {

namespace fs = std::filesystem;
using AudioCommon::AudioModelError;

namespace {

    constexpr const char* convertedFile = "model.safetensors";

    // What the download may have brought besides the two files: the downloader always asks for a
    // config.json and safetensors weights, which these repositories do not hold (a hostile one might).
    bool isDownloaded(const fs::path& file, const PublishedSpeakerCheckpoint& published)
    {
        const std::string name = file.filename().string();
        return name == published.weights || name == published.configuration || name == "config.json"
            || name == "model.safetensors.index.json" || file.extension() == ".safetensors";
    }

    // Removes the downloaded files from `folder`; `keepConverted` spares model.safetensors.
    void removeDownload(const fs::path& folder, const PublishedSpeakerCheckpoint& published, bool keepConverted)
    {
        std::error_code error;
        std::vector<fs::path> doomed;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            if (it->is_regular_file(error) && isDownloaded(it->path(), published)
                && !(keepConverted && it->path().filename() == convertedFile))
                doomed.push_back(it->path());
        for (const auto& file : doomed) {
            fs::remove(file, error);
            if (error)
                AudioCommon::AudioLog::modelLoading().warning(
                    "Could not delete " + file.string() + ": " + error.message());
        }
    }

} // namespace

std::optional<PublishedSpeakerCheckpoint> publishedSpeakerCheckpoint(const std::string& modelId)
{
    using Kind = PublishedSpeakerCheckpoint::Kind;
    static const PublishedSpeakerCheckpoint segmentation { "pyannote/segmentation-3.0", "pytorch_model.bin",
        "config.yaml", Kind::segmentation };
    static const PublishedSpeakerCheckpoint embedding { "Wespeaker/wespeaker-voxceleb-resnet34-LM", "avg_model",
        "config.yaml", Kind::speakerEmbedding };
    static const PublishedSpeakerCheckpoint embeddingCopy { "pyannote/wespeaker-voxceleb-resnet34-LM",
        "pytorch_model.bin", "config.yaml", Kind::speakerEmbedding };
    static const std::map<std::string, PublishedSpeakerCheckpoint> table {
        { PyannoteVADModel::defaultModelId(), segmentation },
        { segmentation.repository, segmentation },
        { WeSpeakerModel::defaultModelId(), embedding },
        { WeSpeakerModel::defaultCoreMLModelId(), embedding },
        { embedding.repository, embedding },
        { embeddingCopy.repository, embeddingCopy },
    };
    auto found = table.find(modelId);
    if (found == table.end())
        return std::nullopt;
    return found->second;
}

void convertSpeakerCheckpoint(const PublishedSpeakerCheckpoint& published, const fs::path& from, const fs::path& to)
{
    const std::string configuration = CheckpointReading::readSmallFile(from / published.configuration);
    ParakeetASR::Nemo::TorchCheckpoint checkpoint(from / published.weights, published.weights);
    const Platform::Tensor::nn::ParameterMap weights = published.kind == PublishedSpeakerCheckpoint::Kind::segmentation
        ? SegmentationCheckpoint::convert(checkpoint, configuration, published.configuration)
        : WeSpeakerCheckpoint::convert(checkpoint, configuration, published.configuration);
    fs::create_directories(to);
    CheckpointReading::writeWeights(weights, to);
}

fs::path installSpeakerCheckpoint(const std::string& modelId, const PublishedSpeakerCheckpoint& published,
    const std::optional<std::string>& endpoint,
    const AudioCommon::HuggingFaceDownloader::ProgressHandler& downloadProgress, const std::function<void()>& preparing)
{
    const auto& log = AudioCommon::AudioLog::modelLoading();
    const fs::path folder = AudioCommon::HuggingFaceDownloader::getCacheDirectory(
        published.repository, PyannoteVADModel::cacheFolderName);
    std::error_code error;
    if (fs::is_regular_file(folder / convertedFile, error))
        return folder;

    AudioCommon::HuggingFaceDownloader::downloadWeights(
        published.repository, folder, { published.weights, published.configuration }, downloadProgress, {}, endpoint);
    for (const auto& name : { published.weights, published.configuration }) {
        if (!fs::is_regular_file(folder / name, error)) {
            removeDownload(folder, published, false);
            throw AudioModelError::modelLoadFailed(modelId, "Download failed: the repository holds no " + name);
        }
    }
    if (preparing)
        preparing();
    log.info("Converting " + published.repository + "/" + published.weights);
    try {
        convertSpeakerCheckpoint(published, folder, folder);
    } catch (...) {
        // A checkpoint that does not convert will not convert next time either: it is fetched afresh.
        removeDownload(folder, published, false);
        throw AudioModelError::modelLoadFailed(modelId, "Conversion failed", std::current_exception());
    }
    removeDownload(folder, published, true);
    return folder;
}

} // namespace SpeechVAD
