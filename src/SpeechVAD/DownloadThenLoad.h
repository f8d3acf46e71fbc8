// DownloadThenLoad.h - the fromPretrained of this module's models: the repository's files into the shared
// cache on a worker, then the model from that folder on a worker, with progress on the caller's loop.
#pragma once

#include "AudioCommon/Loading/HuggingFaceDownloader.h"
#include "Platform/Async/Offload.h"
#include "Platform/Async/Task.h"
#include "Platform/Async/WorkQueue.h"
#include "SpeechVAD/PostedDownloadProgress.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace SpeechVAD {

// What the progress handler is told: at 0, with each fraction of the download, and once the files are there.
struct DownloadThenLoadStatus {
    std::string starting;
    std::string downloading;
    std::string loading;
};

// Downloads the weights of `repository` (and `additionalFiles`) into Model::cacheFolderName, then resumes
// with `load(folder)` run on `pool`; "Ready" at 1.0 once the model is there. Errors of either step reach
// the caller as they were thrown.
template <class Model>
Platform::Async::Task<std::shared_ptr<Model>> downloadThenLoad(Platform::Async::WorkQueue& pool, std::string repository,
    std::vector<std::string> additionalFiles, std::optional<std::string> endpoint,
    std::function<void(double fraction, const std::string& status)> progressHandler, DownloadThenLoadStatus status,
    std::function<std::shared_ptr<Model>(const std::filesystem::path& folder)> load)
{
    Platform::Async::TaskHandle self = co_await Platform::Async::currentTask();
    Platform::Async::MainLoop& loop = self.context()->loop();

    if (progressHandler)
        progressHandler(0.0, status.starting);
    AudioCommon::HuggingFaceDownloader::ProgressHandler downloadProgress
        = postedDownloadProgress(loop, progressHandler, downloadShare, status.downloading);
    auto download = [repository, additionalFiles = std::move(additionalFiles), downloadProgress, endpoint] {
        std::filesystem::path folder
            = AudioCommon::HuggingFaceDownloader::getCacheDirectory(repository, Model::cacheFolderName);
        AudioCommon::HuggingFaceDownloader::downloadWeights(
            repository, folder, additionalFiles, downloadProgress, {}, endpoint);
        return folder;
    };
    const std::filesystem::path folder = co_await Platform::Async::offload(pool, std::move(download));

    if (progressHandler)
        progressHandler(downloadShare, status.loading);
    auto loadFolder = [folder, load = std::move(load)] { return load(folder); };
    std::shared_ptr<Model> model = co_await Platform::Async::offload(pool, std::move(loadFolder));
    if (progressHandler)
        progressHandler(1.0, "Ready");
    co_return model;
}

} // namespace SpeechVAD
