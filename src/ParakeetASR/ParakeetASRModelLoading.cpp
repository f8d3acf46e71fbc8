// ParakeetASRModelLoading.cpp - fromPretrained(): the speech-model cache, the download, and loading
// configuration, vocabulary and the three networks, with progress.
#include "ParakeetASR/ParakeetASRModel.h"

#include "AudioCommon/AudioLog.h"
#include "AudioCommon/Loading/HuggingFaceDownloader.h"
#include "AudioCommon/Protocols/AudioModelError.h"
#include "AudioCommon/SpeechModelOwner.h"
#include "ParakeetASR/Nemo/NemoConversion.h"
#include "ParakeetASR/Networks/ParakeetArchitectures.h"
#include "ParakeetASR/PublishedCheckpoints.h"
#include "Platform/Async/MainLoop.h"
#include "Platform/Async/Offload.h"
#include "Platform/Async/TaskContext.h"
#include "Platform/ModelRuntime/ArchitectureRegistry.h"
#include "Platform/ModelRuntime/MLModel.h"

#include <fstream>
#include <mutex>
#include <sstream>

namespace ParakeetASR {

namespace fs = std::filesystem;
using AudioCommon::AudioModelError;
using Platform::ModelRuntime::MLComputeUnits;

namespace {

    constexpr double downloadShare = 0.7;
    constexpr const char* cacheFolderName = "halvo-speech";

    const char* computeUnitsName(MLComputeUnits units)
    {
        switch (units) {
        case MLComputeUnits::cpuOnly:
            return "cpuOnly";
        case MLComputeUnits::cpuAndGpu:
            return "cpuAndGPU";
        case MLComputeUnits::cpuAndNeuralEngine:
            return "cpuAndNeuralEngine";
        case MLComputeUnits::all:
            return "all";
        }
        return "unknown";
    }

    // Registers the native networks unless the three architecture ids already have a provider (a stand-in
    // under test keeps its registration). Safe to repeat and to call from any thread.
    void ensureNativeNetworks()
    {
        static std::mutex mutex;
        const std::lock_guard lock(mutex);
        using Platform::ModelRuntime::architectureFactory;
        namespace Networks = ParakeetASR::Networks;
        if (architectureFactory(Networks::encoderArchitecture) || architectureFactory(Networks::decoderArchitecture)
            || architectureFactory(Networks::jointArchitecture))
            return;
        Networks::registerParakeetArchitectures();
    }

    // config.json when the folder has one, else the built-in configuration. Reading and decoding errors
    // pass unchanged.
    ParakeetConfig loadConfig(const fs::path& folder)
    {
        const auto& log = AudioCommon::AudioLog::modelLoading();
        const fs::path file = folder / "config.json";
        std::error_code error;
        if (!fs::exists(file, error)) {
            log.debug("Using default config");
            return ParakeetConfig::defaultConfig;
        }
        std::ifstream stream(file, std::ios::binary);
        std::ostringstream text;
        if (stream.is_open())
            text << stream.rdbuf();
        if (!stream.is_open() || stream.bad())
            throw fs::filesystem_error(
                "Cannot read the configuration", file, std::make_error_code(std::errc::io_error));
        ParakeetConfig config = ParakeetConfig::fromJson(text.str());
        log.debug("Loaded config from " + file.string());
        return config;
    }

    AudioCommon::HuggingFaceDownloader::ProgressHandler downloadProgress(
        const ParakeetASRModel::ProgressHandler& report)
    {
        if (!report)
            return {};
        return [report](double fraction) { report(fraction * downloadShare, "Downloading model..."); };
    }

    // A repository that holds the model folder ready to load.
    void fetchFolder(const std::string& modelId, const fs::path& folder,
        const ParakeetASRModel::ProgressHandler& report, const std::optional<std::string>& endpoint)
    {
        if (report)
            report(0.0, "Downloading model...");
        try {
            AudioCommon::HuggingFaceDownloader::downloadWeights(modelId, folder,
                { "encoder.mlmodelc/**", "decoder.mlmodelc/**", "joint.mlmodelc/**", "vocab.json", "config.json" },
                downloadProgress(report), {}, endpoint);
        } catch (...) {
            throw AudioModelError::modelLoadFailed(modelId, "Download failed", std::current_exception());
        }
    }

    // A published archive: downloaded and converted once; a complete folder loads with no request. The
    // archive is deleted once the folder is complete, and after a failed conversion (it cannot become a
    // model, so it is fetched afresh next time). Failures name the publisher's repository.
    void fetchAndConvert(const PublishedCheckpoint& published, const fs::path& folder,
        const ParakeetASRModel::ProgressHandler& report, const std::optional<std::string>& endpoint)
    {
        const std::string& modelId = published.repository;
        const auto& log = AudioCommon::AudioLog::modelLoading();
        if (report)
            report(0.0, "Downloading model...");
        if (Nemo::isCompleteModelFolder(folder))
            return;
        try {
            AudioCommon::HuggingFaceDownloader::downloadWeights(
                published.repository, folder, { published.archive }, downloadProgress(report), {}, endpoint);
        } catch (...) {
            throw AudioModelError::modelLoadFailed(modelId, "Download failed", std::current_exception());
        }
        const fs::path archive = folder / published.archive;
        std::error_code error;
        if (!fs::is_regular_file(archive, error))
            throw AudioModelError::modelLoadFailed(
                modelId, "Download failed: the repository holds no " + published.archive);
        if (report)
            report(downloadShare, "Preparing model...");
        log.info("Converting " + published.archive);
        try {
            Nemo::convertNemo(archive, folder, Networks::ParakeetModelFolder::WeightFormat::int8);
        } catch (...) {
            fs::remove(archive, error);
            throw AudioModelError::modelLoadFailed(modelId, "Conversion failed", std::current_exception());
        }
        fs::remove(archive, error);
        if (error)
            log.warning("Could not delete " + archive.string() + ": " + error.message());
    }

    // Every step after the call to fromPretrained(), on a worker: blocks on the network and the disk.
    std::shared_ptr<ParakeetASRModel> fetchAndLoad(const std::string& requestedId,
        const ParakeetASRModel::ProgressHandler& report, const std::optional<std::string>& endpoint)
    {
        const auto& log = AudioCommon::AudioLog::modelLoading();
        log.info("Loading Parakeet model: " + requestedId);

        const std::optional<PublishedCheckpoint> published = publishedCheckpoint(requestedId);
        // What failures name: the repository the model comes from, which is what the user installs (an
        // id made from a published archive is only this application's name for it).
        const std::string modelId = published ? published->repository : requestedId;
        fs::path folder;
        try {
            // A converted folder lives where its archive was downloaded.
            folder = AudioCommon::HuggingFaceDownloader::getCacheDirectory(modelId, cacheFolderName);
        } catch (...) {
            throw AudioModelError::modelLoadFailed(
                modelId, "Failed to resolve cache directory", std::current_exception());
        }

        if (published)
            fetchAndConvert(*published, folder, report, endpoint);
        else
            fetchFolder(modelId, folder, report, endpoint);

        if (report)
            report(0.7, "Loading configuration...");
        ParakeetConfig config = loadConfig(folder);

        if (report)
            report(0.75, "Loading vocabulary...");
        ParakeetVocabulary vocabulary;
        try {
            vocabulary = ParakeetVocabulary::load(folder / "vocab.json");
        } catch (...) {
            throw AudioModelError::modelLoadFailed(modelId, "Failed to load vocabulary", std::current_exception());
        }
        log.debug("Loaded vocabulary: " + std::to_string(vocabulary.idToToken.size()) + " tokens");

        if (report)
            report(0.8, "Loading CoreML models...");
        auto encoder = ParakeetASRModel::loadModel("encoder", folder, MLComputeUnits::all);
        if (report)
            report(0.9, "Loading decoder...");
        auto decoder = ParakeetASRModel::loadModel("decoder", folder, MLComputeUnits::cpuAndNeuralEngine);
        if (report)
            report(0.95, "Loading joint network...");
        auto joint = ParakeetASRModel::loadModel("joint", folder, MLComputeUnits::cpuAndNeuralEngine);
        if (report)
            report(1.0, "Model loaded");
        log.info("Parakeet model loaded successfully");

        return std::make_shared<ParakeetASRModel>(
            std::move(config), std::move(encoder), std::move(decoder), std::move(joint), std::move(vocabulary));
    }

} // namespace

const std::string& ParakeetASRModel::defaultModelId()
{
    static const std::string id = AudioCommon::speechModelOwner() + "/parakeet-tdt-v3-coreml-int4";
    return id;
}

const std::string& ParakeetASRModel::int8ModelId()
{
    static const std::string id = AudioCommon::speechModelOwner() + "/parakeet-tdt-v3-coreml-int8";
    return id;
}

std::shared_ptr<ParakeetASRModel::MLModel> ParakeetASRModel::loadModel(
    const std::string& name, const fs::path& folder, MLComputeUnits computeUnits)
{
    const fs::path path = folder / (name + ".mlmodelc");
    std::error_code error;
    if (!fs::exists(path, error))
        throw AudioModelError::modelLoadFailed(name, "CoreML model not found at " + path.string());
    ensureNativeNetworks();
    std::shared_ptr<MLModel> model;
    try {
        model = MLModel::load(path, computeUnits);
    } catch (...) {
        throw AudioModelError::modelLoadFailed(name, "Failed to compile/load CoreML model", std::current_exception());
    }
    AudioCommon::AudioLog::modelLoading().debug(
        "Loaded CoreML model: " + name + " (compute: " + computeUnitsName(computeUnits) + ")");
    return model;
}

Platform::Async::Task<std::shared_ptr<ParakeetASRModel>> ParakeetASRModel::fromPretrained(
    Platform::Async::WorkQueue& pool, std::string modelId, ProgressHandler progressHandler,
    std::optional<std::string> endpoint)
{
    Platform::Async::TaskHandle self = co_await Platform::Async::currentTask();
    Platform::Async::MainLoop& loop = self.context()->loop();
    // Reports come from the worker and the transfer threads; posting keeps them on the loop and in
    // order, ahead of the resumption that follows the work.
    ProgressHandler report;
    if (progressHandler) {
        report = [&loop, progressHandler](double fraction, const std::string& status) {
            loop.post([progressHandler, fraction, status] { progressHandler(fraction, status); });
        };
    }
    auto work = [modelId, report, endpoint] { return fetchAndLoad(modelId, report, endpoint); };
    std::shared_ptr<ParakeetASRModel> model = co_await Platform::Async::offload(pool, std::move(work));
    co_return model;
}

} // namespace ParakeetASR
