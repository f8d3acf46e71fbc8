// ModelDownloader.cpp - model lookup in folders and the hub cache, and downloads through the hub client.
#include "CorvaneCore/ModelDownloader.h"

#include "Platform/Foundation/Paths.h"
#include "Platform/Http/UrlError.h"
#include "Platform/Hub/HubClient.h"
#include "Platform/Hub/HubError.h"
#include "CorvaneCore/CompletedDownloads.h"
#include "CorvaneCore/Logging.h"
#include "CorvaneCore/ModelDownloaderError.h"
#include "CorvaneCore/ModelUtilities.h"

#include <system_error>

namespace fs = std::filesystem;

namespace CorvaneCore {

namespace {

    // The one revision the hub client lists and fetches.
    constexpr std::string_view hubClientRevision = "main";

    Platform::Hub::HubClient downloaderClient(const fs::path& downloadBase, const ModelDownloadConfig& config)
    {
        return Platform::Hub::HubClient(downloadBase, config.modelToken, config.endpoint);
    }

    // The leading folders of a pattern, up to the first part with "*"; empty when the first part has one.
    fs::path leadingFolders(const std::string& pattern)
    {
        fs::path folders;
        std::size_t start = 0;
        while (start <= pattern.size()) {
            std::size_t end = pattern.find('/', start);
            if (end == std::string::npos)
                end = pattern.size();
            const std::string part = pattern.substr(start, end - start);
            if (part.find('*') != std::string::npos)
                break;
            if (!part.empty())
                folders /= part;
            // After the last part `end` is the pattern's size, so `start` moves past it and the
            // loop ends.
            start = end + 1;
        }
        return folders;
    }

    bool isFolderWithEntries(const fs::path& folder)
    {
        std::error_code error;
        // The error_code overloads turn a missing or unreadable folder into false instead of an
        // exception, so isCached() treats it as not cached.
        if (!fs::is_directory(folder, error))
            return false;
        fs::directory_iterator entries(folder, error);
        // A folder that cannot be listed counts as empty.
        return !error && entries != fs::directory_iterator();
    }

    // Listing failures that leave the files already on disk usable: the hub cannot be reached or refuses.
    bool isListingUnavailable(const std::exception_ptr& failure)
    {
        // Rethrowing is how the stored exception's type is told apart. A cancelled request must
        // answer false: otherwise snapshot() would turn the caller's cancellation into a
        // successful result.
        try {
            std::rethrow_exception(failure);
        } catch (const Platform::Http::UrlError& error) {
            return error.code() != Platform::Http::UrlError::Code::cancelled;
        } catch (const Platform::Hub::HubError& error) {
            return error.kind() == Platform::Hub::HubError::Kind::requestFailed;
        } catch (...) {
            return false;
        }
    }

} // namespace

ModelDownloader::ModelDownloader(ModelDownloadConfig config)
    : m_config(std::move(config))
{
}

ModelDownloader::ModelDownloader(std::string endpoint, std::string repo, std::optional<std::string> token,
    std::string revision, bool useBackgroundSession)
    : m_config { .downloadBase = std::nullopt,
        .modelRepo = std::move(repo),
        .modelToken = std::move(token),
        .modelFolder = std::nullopt,
        .useBackgroundSession = useBackgroundSession,
        .endpoint = std::move(endpoint),
        .revision = std::move(revision) }
{
}

fs::path ModelDownloader::downloadBaseFor(const std::optional<fs::path>& downloadBase) const
{
    if (downloadBase)
        return *downloadBase;
    if (m_config.downloadBase)
        return *m_config.downloadBase;
    return Platform::Foundation::Paths::applicationData();
}

fs::path ModelDownloader::snapshot(
    const fs::path& downloadBase, const std::vector<std::string>& patterns, const ProgressCallback& progress) const
{
    // Tested before the client is made, so another revision fails without a request and never gets
    // files of "main" in its place.
    if (m_config.revision != hubClientRevision)
        throw ModelDownloaderError::modelUnavailable("Revision \"" + m_config.revision + "\" of " + m_config.modelRepo
            + " cannot be fetched; only \"main\" can");
    const auto client = downloaderClient(downloadBase, m_config);
    const fs::path folder = client.localRepoLocation(m_config.modelRepo);
    // downloadModel() and isCached() build this object from the same two paths; the record written
    // below is the one they consult later.
    const CompletedDownloads completed(downloadBase, folder);
    std::vector<Platform::Hub::HubFile> files;
    try {
        files = client.listFiles(m_config.modelRepo, patterns);
    } catch (...) {
        const auto failure = std::current_exception();
        // Both conditions are needed: the listing failed for a tolerated reason, and every
        // requested pattern has a complete earlier download. One incomplete pattern among several
        // is enough to pass the failure on.
        bool usable = isListingUnavailable(failure);
        for (const auto& pattern : patterns)
            usable = usable && completed.isComplete(pattern);
        // The inner handler in isListingUnavailable() has ended by now, so the bare `throw` raises
        // the listing's own failure with its type intact.
        if (!usable)
            throw;
        Logging::info("[ModelDownloader] The file list of " + m_config.modelRepo
            + " cannot be fetched; using the complete download at " + folder.string());
        // Nothing is transferred on this path, so the callback gets this single report, with both
        // values equal.
        if (progress)
            progress(Platform::Hub::HubProgress { 1, 1 });
        return folder;
    }
    const fs::path answered = client.snapshotFiles(m_config.modelRepo, files, progress);
    // Must stay after snapshotFiles(): when that throws, nothing is recorded here, so a partial
    // folder does not gain a record that would make it pass as cached.
    completed.record(patterns, files);
    return answered;
}

fs::path ModelDownloader::downloadModel(
    const ModelInfo& info, const std::optional<fs::path>& downloadBase, std::optional<bool> offlineMode) const
{
    const std::string pattern = info.globPattern();
    const fs::path base = downloadBaseFor(downloadBase);
    // An absent `offlineMode` means online, which is what resolveModel() passes for its real
    // download.
    if (offlineMode.value_or(false)) {
        Logging::debug("[ModelDownloader] Searching for models matching \"" + pattern + "\" in " + m_config.modelRepo);
        // Offline, the record of complete downloads stands in for the listing: no request is made.
        const fs::path folder = localRepositoryURL(base);
        if (!CompletedDownloads(base, folder).isComplete(pattern))
            throw ModelDownloaderError::modelUnavailable(
                "No models found matching \"" + pattern + "\" in " + m_config.modelRepo);
        Logging::debug("[ModelDownloader] Downloading model " + pattern + " with offline mode: true");
        return folder;
    }
    Logging::debug("[ModelDownloader] Downloading model " + pattern + " with offline mode: false");
    // A single-model download reports no progress: the callback handed on is empty.
    return snapshot(base, { pattern }, {});
}

fs::path ModelDownloader::localRepositoryURL(const std::optional<fs::path>& downloadBase) const
{
    return downloaderClient(downloadBaseFor(downloadBase), m_config).localRepoLocation(m_config.modelRepo);
}

fs::path ModelDownloader::resolveModel(const std::string& name, const ModelInfo& info,
    const std::optional<fs::path>& modelFolder, const std::optional<fs::path>& downloadBase, bool download,
    const StateCallback& stateCallback) const
{
    auto tell = [&stateCallback](ModelState state) {
        if (stateCallback)
            stateCallback(state);
    };
    // Only one model folder is searched: when the argument is given, the configured folder is not
    // tried, even if the model is missing from the first. A miss falls through to the cache.
    std::optional<fs::path> folder = modelFolder;
    if (!folder && m_config.modelFolder)
        folder = fs::path(*m_config.modelFolder);
    if (folder) {
        // A hit here returns without calling `stateCallback`, unlike a cache hit.
        if (auto found = findModel(info.folder(*folder), name)) {
            Logging::debug("[ModelDownloader] Found " + name + " in model folder");
            return *found;
        }
    }
    // Resolved once and handed on: downloadBaseFor() returns a given path as it is, so the cache
    // lookup and the download work under the same base.
    const fs::path base = downloadBaseFor(downloadBase);

    std::optional<fs::path> cached;
    // The offline call throws when there is no complete download, which here is an ordinary miss.
    // A complete download that lacks `name` leaves `cached` empty as well, and both cases go on to
    // the `download` test.
    try {
        const fs::path repository = downloadModel(info, base, true);
        cached = findModel(info.folder(repository), name);
    } catch (const std::exception&) {
        // Not in the cache: the download below decides.
    }
    // Handled outside the try block so that an exception thrown by `stateCallback` reaches the
    // caller instead of being swallowed as a cache miss.
    if (cached) {
        Logging::debug("[ModelDownloader] Found existing " + name + " in cache");
        tell(ModelState::downloaded);
        return *cached;
    }
    if (!download)
        throw ModelDownloaderError::modelUnavailable("No model found for " + name + " (download disabled)");

    // If the download throws or the file is not found afterwards, no further state follows; the
    // caller learns of the failure only from the exception.
    tell(ModelState::downloading);
    const fs::path repository = downloadModel(info, base, std::nullopt);
    // A download can succeed without holding `name`, since the pattern selects by folder and not
    // by model name; hence this second lookup.
    const auto found = findModel(info.folder(repository), name);
    if (!found)
        throw ModelDownloaderError::modelUnavailable("No model found for " + name);
    Logging::debug("[ModelDownloader] Downloaded " + name);
    tell(ModelState::downloaded);
    return *found;
}

std::string ModelDownloader::resolveModelPath(const std::string& name, const ModelInfo& info,
    const std::optional<fs::path>& modelFolder, const std::optional<fs::path>& downloadBase, bool download,
    const StateCallback& stateCallback) const
{
    return resolveModel(name, info, modelFolder, downloadBase, download, stateCallback).string();
}

bool ModelDownloader::isCached(const std::string& pattern, const fs::path& folder, const fs::path& downloadBase) const
{
    const fs::path leading = leadingFolders(pattern);
    // A pattern that starts with a wildcard part has no leading folder to look at, so it never
    // counts as cached and downloadModels() goes on to fetch or fail.
    if (leading.empty() || !isFolderWithEntries(folder / leading))
        return false;
    // A folder with some files may be what an interrupted download left: only a finished one counts.
    return CompletedDownloads(downloadBase, folder).isComplete(pattern);
}

fs::path ModelDownloader::downloadModels(const std::vector<std::string>& matching,
    const std::optional<fs::path>& downloadBase, bool download, const ProgressCallback& progressCallback) const
{
    const fs::path base = downloadBaseFor(downloadBase);
    const fs::path folder = localRepositoryURL(base);
    // All or nothing: one uncached pattern sends the whole list to snapshot(). An empty list
    // leaves this true, so the folder path is returned without a request and without a check that
    // it exists.
    bool allCached = true;
    for (const auto& pattern : matching) {
        if (!isCached(pattern, folder, base)) {
            allCached = false;
            break;
        }
    }
    if (allCached) {
        Logging::debug("[ModelDownloader] All models found in local cache at " + folder.string());
        return folder;
    }
    if (!download)
        throw ModelDownloaderError::modelUnavailable(
            "No local models found for repo '" + m_config.modelRepo + "' and download is disabled.");
    Logging::info("[ModelDownloader] Downloading " + std::to_string(matching.size()) + " model(s) from "
        + m_config.modelRepo + "...");
    const fs::path answered = snapshot(base, matching, progressCallback);
    Logging::info("[ModelDownloader] Download complete: " + folder.string());
    return answered;
}

std::vector<std::string> ModelDownloader::listModelFiles(
    const std::vector<std::string>& matching, const std::optional<fs::path>& downloadBase) const
{
    std::vector<std::string> names;
    // Listing failures go straight to the caller; there is no fallback to recorded downloads as in
    // snapshot().
    for (auto& file : downloaderClient(downloadBaseFor(downloadBase), m_config).listFiles(m_config.modelRepo, matching))
        names.push_back(std::move(file.path));
    return names;
}

std::optional<fs::path> ModelDownloader::findModel(const fs::path& folder, const std::string& name) const
{
    // The detected location is only a candidate until the existence test below. A path that cannot
    // be examined counts as absent, because the error_code overload does not throw.
    fs::path location = ModelUtilities::detectModelURL(folder, name);
    std::error_code error;
    if (fs::exists(location, error))
        return location;
    return std::nullopt;
}

} // namespace CorvaneCore
