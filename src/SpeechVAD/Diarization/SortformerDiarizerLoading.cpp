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
#include "Platform/ModelRuntime/ArchitectureRegistry.h"
#include "Platform/ModelRuntime/MLModel.h"
#include "Platform/Tensor/Safetensors.h"
#include "SpeechVAD/CompiledModelFolder.h"
#include "SpeechVAD/Diarization/SortformerArchitecture.h"
#include "SpeechVAD/Diarization/SortformerConversion.h"
#include "SpeechVAD/Diarization/SortformerPublishedCheckpoint.h"
#include "SpeechVAD/PostedDownloadProgress.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <mutex>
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
            throw std::runtime_error(
                std::string("The network declares no fixed [1, rows, width] '") + name + "' input");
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

    // A number of the converted folder's config.json, `fallback` when absent. Throws std::runtime_error
    // for a value that is not a number within [lowest, highest].
    double settingOr(const nlohmann::json& settings, const char* key, double lowest, double highest, double fallback)
    {
        const auto it = settings.find(key);
        if (it == settings.end())
            return fallback;
        if (!it->is_number() || it->get<double>() < lowest || it->get<double>() > highest)
            throw std::runtime_error(std::string("config.json: '") + key + "' is not a number from "
                + std::to_string(lowest) + " to " + std::to_string(highest));
        return it->get<double>();
    }

    // Reads the front-end settings the folder's config.json gives into `trained` and `config`.
    void readFrontEndSettings(
        const fs::path& file, SortformerMelExtractor::TrainedFrontEnd& trained, SortformerConfig& config)
    {
        std::error_code error;
        if (!fs::exists(file, error))
            return;
        if (fs::file_size(file) > 1 << 20)
            throw std::runtime_error("config.json is too large");
        std::ifstream stream(file, std::ios::binary);
        const nlohmann::json settings = nlohmann::json::parse(stream, nullptr, false);
        if (!settings.is_object())
            throw std::runtime_error("config.json is not a JSON object");
        // The extractor's transform has 512 points and the mel bands are the network's.
        if (settingOr(settings, "nFFT", 512, 512, 512) != 512 || settingOr(settings, "magPower", 2, 2, 2) != 2
            || settingOr(settings, "nMels", 1, 4096, config.nMels) != config.nMels)
            throw std::runtime_error("config.json: a front end other than the diarizer's");
        config.sampleRate = static_cast<int>(settingOr(settings, "sampleRate", 1000, 192000, config.sampleRate));
        config.nFFT = static_cast<int>(settingOr(settings, "winLength", 2, 512, config.nFFT));
        config.hopLength = static_cast<int>(settingOr(settings, "hopLength", 1, config.nFFT, config.hopLength));
        trained.preEmphasis = static_cast<float>(settingOr(settings, "preEmphasis", 0, 1, trained.preEmphasis));
        trained.logGuard = static_cast<float>(settingOr(settings, "logZeroGuard", 0, 1, trained.logGuard));
        trained.padTo = static_cast<int>(settingOr(settings, "padTo", 0, 4096, trained.padTo));
    }

    // The front end the network was trained with, when its folder keeps its window and filterbank beside
    // the compiled network (with its settings in config.json); nothing for a network without them. Sets
    // the sizes it gives in `config`. Throws SafetensorsError for an unreadable file and
    // std::runtime_error for settings or tensors that do not fit.
    std::optional<SortformerMelExtractor::TrainedFrontEnd> trainedFrontEnd(
        const fs::path& folder, SortformerConfig& config)
    {
        const fs::path file = folder / sortformerFrontEndFileName;
        std::error_code error;
        if (!fs::exists(file, error))
            return std::nullopt;
        SortformerMelExtractor::TrainedFrontEnd trained;
        readFrontEndSettings(folder / sortformerConfigFileName, trained, config);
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
        trained.window = reader.read(*window).toFloats();
        trained.filterbank = reader.read(*filterbank).toFloats();
        return trained;
    }

    // Registers the native network unless its id already has a provider (a stand-in under test keeps its
    // registration). Safe to repeat and to call from any thread.
    void ensureNativeNetwork()
    {
        static std::mutex mutex;
        const std::lock_guard lock(mutex);
        if (!Platform::ModelRuntime::architectureFactory(sortformerArchitecture))
            registerSortformerArchitecture();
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
    ensureNativeNetwork();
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
