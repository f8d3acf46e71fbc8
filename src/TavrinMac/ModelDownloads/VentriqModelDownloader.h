// VentriqModelDownloader.h - fetches the publisher's checkpoint of a Whisper model variant from the
// model hub, converts it into the variant folder the native networks load, and answers where an
// installed variant lives.
//
// Folders: <data folder>/VentriqModels is the models root; <root>/<variant> an installed variant;
// <root>/<variant>.partial a download under way, holding the checkpoint files fetched so far. A download
// lists the checkpoint repository's root (WhisperCheckpointRepositories), keeps the files conversion
// needs (never other weight formats), checks the disk has room for the rest of the download and the
// converted folder, skips files already in the partial folder with the listed size (so an interrupted
// download resumes), and fetches the rest one at a time, each into <file>.download beside its place
// until it is complete; a transfer cut part-way keeps that file and the next download continues it
// with a range request. With every file present the checkpoint is
// converted into a hidden folder that becomes <root>/<variant> in one move; then the partial folder is
// deleted. A failed or interrupted conversion leaves the partial folder complete, so the next download
// converts again without fetching anything.
//
// Threads: download(), listFiles() and downloadFile() are coroutines of the main loop; the network and
// disk work runs on the given work queue. Concurrent downloads of one variant share one transfer: every
// caller gets its outcome and its progress; a caller whose task is cancelled stops waiting at once with
// CancellationError, and the transfer stops when no caller waits for it any more. localFolder(),
// modelsDirectory() and deleteModel() touch only the disk and may run on any thread (deleteModel()
// belongs off the main thread). Use one downloader per models root. The loop and the queue must
// outlive the downloader and its running downloads.
#pragma once

#include "Platform/Async/Task.h"
#include "TavrinMac/Engines/VentriqModelStore.h"
#include "TavrinMac/ModelDownloads/RemoteFile.h"
#include "TavrinMac/ModelDownloads/VentriqModelDownloadError.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Platform::Async {
class MainLoop;
class WorkQueue;
}

namespace Platform::Foundation {
class SystemInfo;
}

namespace TavrinMac {

namespace detail {
    struct VentriqDownloaderCore;
}

class VentriqModelDownloader final : public VentriqModelStore {
public:
    using DownloadError = VentriqModelDownloadError;

    struct Settings {
        // Stands in for Application Support; nothing means Platform::Foundation::Paths::dataHome().
        std::optional<std::filesystem::path> dataFolder;
        // The model hub's base address; nothing means the public hub.
        std::optional<std::string> endpoint;
        // The repository every variant's checkpoint comes from; nothing means the publisher's repository
        // of each variant (whisperCheckpointRepository).
        std::optional<std::string> repository;
        // Answers the free space of the models root; null means the machine's own. (No member initialiser:
        // g++ refuses one in a nested aggregate used as a default argument; `{}` makes it null.)
        const Platform::Foundation::SystemInfo* systemInfo;
    };

    VentriqModelDownloader(
        Platform::Async::MainLoop& loop, Platform::Async::WorkQueue& transfers, Settings settings = {});
    ~VentriqModelDownloader() override;

    // Returns the installed variant folder, downloading and converting it first when it is not there (an
    // existing folder is returned at once, without any network access). `progress` receives the overall
    // fraction of the download from 0 to 1 on any thread (from a worker while a file arrives, from the
    // main thread at file boundaries), then once with `preparing` true when conversion starts. A variant
    // that is not a plain folder name, or that has no checkpoint repository, fails with variantNotFound
    // before anything is touched. Throws DownloadError (variantNotFound and emptyListing, the latter also
    // for a repository without safetensors weights, name the checkpoint repository),
    // EngineDownloadError::insufficientSpace before the first byte when the rest of the download and the converted
    // folder do not fit, Platform::Hub::HubError (unsafe or unreadable listing, sizes beyond 64 bits),
    // Platform::Http::UrlError (transport), the conversion's WhisperCheckpointError or SafetensorsError,
    // std::filesystem::filesystem_error, and Platform::Async::CancellationError when the calling task is cancelled.
    // Main thread.
    Platform::Async::Task<std::filesystem::path> download(std::string variant, Progress progress) override;

    // <root>/<variant> when it exists; nothing otherwise, also when the root cannot be created or the
    // variant is not a plain folder name. Creates the root when absent. Any thread.
    std::optional<std::filesystem::path> localFolder(const std::string& variant) const override;
    std::optional<std::filesystem::path> localModelFolder(const std::string& variant) const
    {
        return localFolder(variant);
    }

    // Removes <root>/<variant>, <root>/<variant>.partial and an unfinished conversion, each on its own;
    // never fails (failures are ignored). Blocks on the disk: run it off the main thread.
    void deleteModel(const std::string& variant) override;

    // The models root, created (with its parents) when absent. Throws std::filesystem::filesystem_error.
    // Any thread.
    std::filesystem::path modelsDirectory() const;

    // The files of the variant's checkpoint repository in listing order; see VentriqModelHub::listFiles
    // for the failures (variantNotFound names the repository, or the variant when it has none). Cancelling
    // the calling task ends the request with Platform::Http::UrlError (Cancelled). Main thread.
    Platform::Async::Task<std::vector<RemoteFile>> listFiles(std::string variant);

    // Fetches one path of the variant's checkpoint repository to `destination`, which must lie inside
    // `containingFolder`; `onProgress` receives the bytes written so far, on a worker. Cancelling the calling task ends
    // the transfer with Platform::Http::UrlError (Cancelled). Failures as VentriqModelHub::downloadFile. Main thread.
    Platform::Async::Task<void> downloadFile(std::string variant, RemoteFile file, std::filesystem::path destination,
        std::filesystem::path containingFolder, std::function<void(std::int64_t written)> onProgress);

private:
    // Shared with running transfers, which may outlive this object.
    std::shared_ptr<detail::VentriqDownloaderCore> m_core;
};

} // namespace TavrinMac
