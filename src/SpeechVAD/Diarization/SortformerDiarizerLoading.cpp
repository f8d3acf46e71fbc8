// SortformerDiarizerLoading.cpp - fromPretrained() and load(): the speech-model cache, the download, the
// conversion of a published archive, and the network's sizes and trained front end from its folder.
#include "SpeechVAD/Diarization/SortformerDiarizer.h"

#include "AudioCommon/AudioLog.h"
#include "AudioCommon/Loading/HuggingFaceDownloader.h"
#include "AudioCommon/Protocols/AudioModelError.h"
#include "AudioCommon/SpeechModelOwner.h"
#include "Platform/Async/MainLoop.h"
#include "Platform/Async/Offload.h"
#include "Platform/Async/TaskContext.h"
#include "Platform/ModelRuntime/MLModel.h"
#include "Platform/Tensor/Safetensors.h"
#include "SpeechVAD/CompiledModelFolder.h"
#if __has_include("SpeechVAD/Diarization/SortformerConversion.h")
#include "SpeechVAD/Diarization/SortformerConversion.h"
#else
namespace SpeechVAD {
inline constexpr std::string_view sortformerFrontEndFileName = "preprocessor.safetensors";
inline bool isCompleteSortformerFolder(const std::filesystem::path&) { return false; }
inline void convertSortformerNemo(const std::filesystem::path&, const std::filesystem::path&, std::stop_token = {})
{
    throw std::runtime_error("no converter yet");
}
}
#endif
#include "SpeechVAD/Diarization/SortformerPublishedCheckpoint.h"
#include "SpeechVAD/PostedDownloadProgress.h"

#include <stdexcept>
#include <system_error>

namespace SpeechVAD {

namespace fs = std::filesystem;
using AudioCommon::AudioModelError;
using Platform::ModelRuntime::MLModelDescription;

namespace {

    constexpr const char* downloadingStatus = "Downloading Sortformer model...";
    constexpr const char* windowTensor = "window";
    constexpr const char* filterbankTensor = "fb";

    // The network's sizes, as its declared inputs give them.
    struct SortformerNetworkSizes {
        int chunkFrames = 0;
        int nMels = 0;
        int spkcacheFrames = 0;
        int fifoFrames = 0;
        int featureDim = 0;
    };

    // Rows and width of a declared [1, rows, width] input. Throws std::runtime_error otherwise.
    std::pair<int, int> sortformerInputRows(const MLModelDescription& description, const char* name)
    {
        const auto* input = description.input(name);
        if (!input || input->shape.size() != 3 || input->shape[0] != 1 || input->shape[1] < 1 || input->shape[2] < 1
            || input->shape[1] > 1 << 20 || input->shape[2] > 1 << 20)
            throw std::runtime_error(std::string("The network declares no fixed [1, rows, width] '") + name + "' input");
        return { static_cast<int>(input->shape[1]), static_cast<int>(input->shape[2]) };
    }

    SortformerNetworkSizes sortformerNetworkSizes(const MLModelDescription& description)
    {
        SortformerNetworkSizes sizes;
        std::tie(sizes.chunkFrames, sizes.nMels) = sortformerInputRows(description, "chunk");
        int fifoWidth = 0;
        std::tie(sizes.spkcacheFrames, sizes.featureDim) = sortformerInputRows(description, "spkcache");
        std::tie(sizes.fifoFrames, fifoWidth) = sortformerInputRows(description, "fifo");
        if (fifoWidth != sizes.featureDim)
            throw std::runtime_error("The network's speaker cache and FIFO rows differ in width");
        return sizes;
    }

    // The window and filterbank the network was trained with, when its folder keeps them beside the
    // compiled network; nothing for a network without them. Throws SafetensorsError for an unreadable
    // file and std::runtime_error when they do not fit the configuration's sizes.
    std::optional<SortformerMelExtractor::TrainedFrontEnd> trainedFrontEnd(
        const fs::path& folder, const SortformerConfig& config)
    {
        const fs::path file = folder / sortformerFrontEndFileName;
        std::error_code error;
        if (!fs::exists(file, error))
            return std::nullopt;
        Platform::Tensor::SafetensorsReader reader(file, Platform::Tensor::UnsupportedTypes::skip);
        const Platform::Tensor::SafetensorsEntry* window = nullptr;
        const Platform::Tensor::SafetensorsEntry* filterbank = nullptr;
        for (const auto& entry : reader.header().entries) {
            if (entry.name == windowTensor)
                window = &entry;
            else if (entry.name == filterbankTensor)
                filterbank = &entry;
        }
        const auto bins = static_cast<std::int64_t>(SortformerMelExtractor::binCount);
        const bool fits = window && filterbank && Platform::Tensor::elementCount(window->shape) == config.nFFT
            && Platform::Tensor::elementCount(filterbank->shape) == config.nMels * bins && !filterbank->shape.empty()
            && filterbank->shape.back() == bins;
        if (!fits)
            throw std::runtime_error(file.string() + " holds no window of " + std::to_string(config.nFFT)
                + " values and filterbank of " + std::to_string(config.nMels) + " × " + std::to_string(bins));
        SortformerMelExtractor::TrainedFrontEnd trained;
        trained.window = reader.read(*window).toFloats();
        trained.filterbank = reader.read(*filterbank).toFloats();
        return trained;
    }

    // Converts the archive into the compiled network, its front end and its configuration beside it (the
    // converter moves them into place only when all are written). The archive is removed afterwards, also
    // after a failure: it cannot become a model and is fetched afresh next time.
    void convertArchive(const std::string& modelId, const fs::path& folder, const fs::path& archive)
    {
        const auto& log = AudioCommon::AudioLog::modelLoading();
        log.info("Converting " + archive.filename().string());
        std::error_code error;
        try {
            convertSortformerNemo(archive, folder);
        } catch (...) {
            fs::remove(archive, error);
            throw AudioModelError::modelLoadFailed(modelId, "Conversion failed", std::current_exception());
        }
        fs::remove(archive, error);
        if (error)
            log.warning("Could not delete " + archive.string() + ": " + error.message());
    }

    // The folder the diarizer loads from, downloaded (and converted) when not already there. On a worker:
    // blocks on the network and the disk.
    fs::path fetch(const std::string& modelId, const AudioCommon::HuggingFaceDownloader::ProgressHandler& progress,
        const std::function<void()>& preparing, const std::optional<std::string>& endpoint)
    {
        const std::optional<SortformerPublishedCheckpoint> published = sortformerPublishedCheckpoint(modelId);
        if (!published) {
            fs::path folder
                = AudioCommon::HuggingFaceDownloader::getCacheDirectory(modelId, SortformerDiarizer::cacheFolderName);
            AudioCommon::HuggingFaceDownloader::downloadWeights(modelId, folder,
                { std::string(SortformerDiarizer::compiledFolderName) + "/**", "config.json" }, progress, {}, endpoint);
            return folder;
        }
        // A converted folder lives where its archive was downloaded.
        fs::path folder = AudioCommon::HuggingFaceDownloader::getCacheDirectory(
            published->repository, SortformerDiarizer::cacheFolderName);
        if (isCompleteSortformerFolder(folder))
            return folder;
        AudioCommon::HuggingFaceDownloader::downloadWeights(
            published->repository, folder, { published->archive }, progress, {}, endpoint);
        const fs::path archive = folder / published->archive;
        std::error_code error;
        if (!fs::is_regular_file(archive, error))
            throw AudioModelError::modelLoadFailed(
                modelId, "Download failed: the repository holds no " + published->archive);
        preparing();
        convertArchive(modelId, folder, archive);
        return folder;
    }

} // namespace

std::string SortformerDiarizer::defaultModelId()
{
    return AudioCommon::speechModelOwner() + "/Sortformer-Diarizer-CoreML";
}

Platform::Async::Task<std::shared_ptr<SortformerDiarizer>> SortformerDiarizer::fromPretrained(
    Platform::Async::WorkQueue& pool, std::string modelId, ProgressHandler progressHandler,
    std::optional<std::string> endpoint)
{
    Platform::Async::TaskHandle self = co_await Platform::Async::currentTask();
    Platform::Async::MainLoop& loop = self.context()->loop();

    if (progressHandler)
        progressHandler(0.0, downloadingStatus);
    auto progress = postedDownloadProgress(loop, progressHandler, downloadShare, downloadingStatus);
    // Posted like the download's reports, so it reaches the handler after them.
    std::function<void()> preparing = [&loop, progressHandler] {
        if (progressHandler)
            loop.post([progressHandler] { progressHandler(downloadShare, "Preparing model..."); });
    };
    auto download = [modelId, progress, preparing, endpoint] { return fetch(modelId, progress, preparing, endpoint); };
    const fs::path folder = co_await Platform::Async::offload(pool, std::move(download));

    if (progressHandler)
        progressHandler(downloadShare, "Loading CoreML model...");
    auto loadFolder = [folder, modelId] { return load(folder, modelId); };
    std::shared_ptr<SortformerDiarizer> diarizer = co_await Platform::Async::offload(pool, std::move(loadFolder));
    if (progressHandler)
        progressHandler(1.0, "Ready");
    co_return diarizer;
}

std::shared_ptr<SortformerDiarizer> SortformerDiarizer::load(const fs::path& folder, const std::string& modelId)
{
    std::unique_ptr<Platform::ModelRuntime::MLModel> compiled
        = loadCompiledModelFolder(folder, compiledFolderName, modelId);
    SortformerConfig config = SortformerConfig::defaultConfig();
    SortformerNetworkSizes sizes;
    std::optional<SortformerMelExtractor::TrainedFrontEnd> trained;
    try {
        sizes = sortformerNetworkSizes(compiled->modelDescription());
        config.nMels = sizes.nMels;
        config.spkcacheLen = sizes.spkcacheFrames;
        config.fifoLen = sizes.fifoFrames;
        config.fcDModel = sizes.featureDim;
        trained = trainedFrontEnd(folder, config);
    } catch (...) {
        throw AudioModelError::modelLoadFailed(modelId, "Failed to load CoreML model", std::current_exception());
    }
    auto model = std::make_unique<SortformerCoreMLModel>(
        std::move(compiled), config, sizes.chunkFrames, sizes.spkcacheFrames, sizes.fifoFrames, sizes.featureDim);
    return std::make_shared<SortformerDiarizer>(std::move(model), config, std::move(trained));
}

} // namespace SpeechVAD
