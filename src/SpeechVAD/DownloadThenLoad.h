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

// What the progress handler is told: at 0, with each fraction of the download, when a downloaded
// checkpoint is converted, and once the files are there.
struct DownloadThenLoadStatus {
    std::string starting;
    std::string downloading;
    std::string loading;
    std::string preparing = "Preparing model...";
};

// What fetchThenLoad() runs on the pool to have the model's folder: it reports download fractions through
// the first argument and the start of a conversion through the second, and returns the folder.
using FetchFolder
    = std::function<std::filesystem::path(const AudioCommon::HuggingFaceDownloader::ProgressHandler& downloadProgress,
        const std::function<void()>& preparing)>;

// Runs `fetch` on `pool`, then resumes with `load(folder)` run on `pool`; "Ready" at 1.0 once the model is
// there. Reports: (0, starting), download fractions f as (downloadShare × f, downloading), a conversion as
// (downloadShare, preparing), then (downloadShare, loading). Errors of either step reach the caller as they
// were thrown.
template <class Model>
Platform::Async::Task<std::shared_ptr<Model>> fetchThenLoad(Platform::Async::WorkQueue& pool, FetchFolder fetch,
    std::function<void(double fraction, const std::string& status)> progressHandler, DownloadThenLoadStatus status,
    std::function<std::shared_ptr<Model>(const std::filesystem::path& folder)> load)
{
    Platform::Async::TaskHandle self = co_await Platform::Async::currentTask();
    Platform::Async::MainLoop& loop = self.context()->loop();

    if (progressHandler)
        progressHandler(0.0, status.starting);
    AudioCommon::HuggingFaceDownloader::ProgressHandler downloadProgress
        = postedDownloadProgress(loop, progressHandler, downloadShare, status.downloading);
    std::function<void()> preparing;
    if (progressHandler)
        preparing = [&loop, progressHandler, text = status.preparing] {
            loop.post([progressHandler, text] { progressHandler(downloadShare, text); });
        };
    auto work = [fetch = std::move(fetch), downloadProgress, preparing] { return fetch(downloadProgress, preparing); };
    const std::filesystem::path folder = co_await Platform::Async::offload(pool, std::move(work));

    if (progressHandler)
        progressHandler(downloadShare, status.loading);
    auto loadFolder = [folder, load = std::move(load)] { return load(folder); };
    std::shared_ptr<Model> model = co_await Platform::Async::offload(pool, std::move(loadFolder));
    if (progressHandler)
        progressHandler(1.0, "Ready");
    co_return model;
}

// fetchThenLoad() of the weights of `repository` (and `additionalFiles`) downloaded into
// Model::cacheFolderName.
template <class Model>
Platform::Async::Task<std::shared_ptr<Model>> downloadThenLoad(Platform::Async::WorkQueue& pool, std::string repository,
    std::vector<std::string> additionalFiles, std::optional<std::string> endpoint,
    std::function<void(double fraction, const std::string& status)> progressHandler, DownloadThenLoadStatus status,
    std::function<std::shared_ptr<Model>(const std::filesystem::path& folder)> load)
{
    FetchFolder download = [repository, additionalFiles = std::move(additionalFiles), endpoint](
                               const AudioCommon::HuggingFaceDownloader::ProgressHandler& downloadProgress,
                               const std::function<void()>&) {
        std::filesystem::path folder
            = AudioCommon::HuggingFaceDownloader::getCacheDirectory(repository, Model::cacheFolderName);
        AudioCommon::HuggingFaceDownloader::downloadWeights(
            repository, folder, additionalFiles, downloadProgress, {}, endpoint);
        return folder;
    };
    return fetchThenLoad<Model>(
        pool, std::move(download), std::move(progressHandler), std::move(status), std::move(load));
}

} // namespace SpeechVAD
