// ModelDownloader.h - finds a model's files in a local folder or the hub cache, or fetches them from one
// model-hub repository (its ModelDownloadConfig) through the hub client.
//
// Threads: every operation but localRepositoryURL() and findModel() may block on the network, and all of
// them on the disk, so callers run them off the main thread (a ModelLoader offloads them to a worker).
// The object is immutable after construction; any number of threads may use it at once.
//
// Safety: every listed path is checked by the hub client before anything is written, and a listing that
// holds one unsafe path writes nothing. A folder counts as cached only when a recorded download of the
// same pattern finished and every file it gave is present with its listed size (CompletedDownloads), so a
// download cut short is fetched again (the hub client resumes its partial file) instead of being loaded.
// Offline lookups make no request at all.
#pragma once

#include "Platform/Hub/HubProgress.h"
#include "CorvaneCore/ModelDownloadConfig.h"
#include "CorvaneCore/ModelInfo.h"
#include "CorvaneCore/ModelState.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace CorvaneCore {

class ModelDownloader {
public:
    using ProgressCallback = std::function<void(const Platform::Hub::HubProgress&)>;
    // Told `downloading` and `downloaded` while a model is resolved.
    using StateCallback = std::function<void(ModelState)>;

    explicit ModelDownloader(ModelDownloadConfig config);
    // The configuration from these five values, with no download base and no model folder.
    ModelDownloader(std::string endpoint, std::string repo, std::optional<std::string> token, std::string revision,
        bool useBackgroundSession);
    virtual ~ModelDownloader() = default;

    const ModelDownloadConfig& config() const { return m_config; }

    // The local repository folder after the files of info.globPattern() are there. With `offlineMode`
    // true nothing is requested: only a complete earlier download of that pattern counts, else it fails with
    // ModelDownloaderError modelUnavailable ("No models found matching ..."). Otherwise the matching files are
    // listed and fetched (those already present with their listed size are kept). Throws the hub client's
    // errors (Platform::Http::UrlError, Platform::Hub::HubError), filesystem errors, and modelUnavailable for
    // a revision other than "main" (the only one the hub client reads).
    virtual std::filesystem::path downloadModel(const ModelInfo& info,
        const std::optional<std::filesystem::path>& downloadBase, std::optional<bool> offlineMode) const;

    // Where the hub client keeps this repository under the download base (the argument, else the
    // configuration's, else the client's default). No network.
    virtual std::filesystem::path localRepositoryURL(const std::optional<std::filesystem::path>& downloadBase) const;

    // The model file `name` of `info`: from the model folder (the argument, else the configuration's), else
    // from a complete download in the cache, else downloaded when `download` is true. `stateCallback` hears
    // `downloaded` for a cache hit, `downloading` then `downloaded` for a download. Throws
    // ModelDownloaderError modelUnavailable ("No model found for <name> (download disabled)", "No model found
    // for <name>") and the download's failures.
    virtual std::filesystem::path resolveModel(const std::string& name, const ModelInfo& info,
        const std::optional<std::filesystem::path>& modelFolder,
        const std::optional<std::filesystem::path>& downloadBase, bool download,
        const StateCallback& stateCallback) const;
    // The same location as a path text.
    virtual std::string resolveModelPath(const std::string& name, const ModelInfo& info,
        const std::optional<std::filesystem::path>& modelFolder,
        const std::optional<std::filesystem::path>& downloadBase, bool download,
        const StateCallback& stateCallback) const;

    // The local repository folder once every pattern's files are there. A pattern is cached when its
    // leading folders (those before the first part holding "*") exist and are not empty and an earlier
    // download of it finished; when all are, no request is made. Otherwise, with `download` true, all the
    // patterns are fetched (progress passed on, on the transfer's thread); with it false this fails with
    // modelUnavailable ("No local models found for repo '<repo>' and download is disabled.").
    virtual std::filesystem::path downloadModels(const std::vector<std::string>& matching,
        const std::optional<std::filesystem::path>& downloadBase, bool download,
        const ProgressCallback& progressCallback) const;

    // The repository's file names matching any of the globs (fnmatch, "*" crossing "/"); empty when none.
    virtual std::vector<std::string> listModelFiles(
        const std::vector<std::string>& matching, const std::optional<std::filesystem::path>& downloadBase) const;

    // The model `name` in `folder` (its compiled model folder, or the model file of its package), when
    // that path exists.
    virtual std::optional<std::filesystem::path> findModel(
        const std::filesystem::path& folder, const std::string& name) const;

private:
    std::filesystem::path downloadBaseFor(const std::optional<std::filesystem::path>& downloadBase) const;
    bool isCached(const std::string& pattern, const std::filesystem::path& folder,
        const std::filesystem::path& downloadBase) const;
    std::filesystem::path snapshot(const std::filesystem::path& downloadBase, const std::vector<std::string>& patterns,
        const ProgressCallback& progress) const;

    ModelDownloadConfig m_config;
};

} // namespace CorvaneCore
