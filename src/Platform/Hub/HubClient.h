// HubClient.h - the model-hub client: lists a repository's files at revision "main" and downloads the
// files that match glob patterns into a local folder.
//
// Threads: listFiles() and snapshot() block on the network and the disk, so callers run them off the
// main thread; one client may serve several threads at once. Progress callbacks run on transfer threads.
// Concurrent snapshots (from any clients in this process) that need the same file share one transfer.
//
// Safety: every remote path is checked (RemotePath) for the whole listing before anything is written;
// files arrive in a temporary file under <download base>/.incomplete and are renamed into place only
// when their length matches the listing. A transfer cut by the network or cancelled keeps its temporary
// file, and the next snapshot resumes it with a range request. The token is sent only to the endpoint's
// origin and never logged.
#pragma once

#include "Platform/Http/HttpClient.h"
#include "Platform/Hub/HubFile.h"
#include "Platform/Hub/HubProgress.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::Hub {

class HubClient {
public:
    static constexpr const char* defaultEndpoint = "https://huggingface.co";

    using ProgressCallback = std::function<void(const HubProgress&)>;

    // `endpoint` defaults to the public hub; a trailing "/" is ignored. Endpoints other than https (or
    // http to a loopback address) are refused by every request with Http::UrlError::InsecureUrl.
    explicit HubClient(std::filesystem::path downloadBase, std::optional<std::string> token = std::nullopt,
        std::optional<std::string> endpoint = std::nullopt);

    const std::filesystem::path& downloadBase() const { return m_downloadBase; }
    const std::string& endpoint() const { return m_endpoint; }

    // <download base>/models/<owner>/<name>. Throws HubError::InvalidRepositoryId for an id that is not
    // one or two safe path components.
    std::filesystem::path localRepoLocation(std::string_view repoId) const;

    // The repository's files at "main" whose path matches one of the globs (every file when the list
    // is empty), in listing order; all pages are read. Globs follow fnmatch without FNM_PATHNAME ("*"
    // also crosses "/"). Throws Http::UrlError, HubError (RequestFailed, InvalidListing,
    // UnsafeRemotePath, InvalidRepositoryId).
    std::vector<HubFile> listFiles(
        std::string_view repoId, const std::vector<std::string>& globs, const std::stop_token& cancellation = {}) const;

    // Downloads the matching files into `localFolder` (default: localRepoLocation) and returns that folder.
    // Files already present with the listed length are not fetched again. When the listing cannot be
    // fetched but every glob already matches a local file, logs a warning and returns the local folder.
    // Throws as listFiles() does, plus HubError::SizeOverflow / SizeMismatch and filesystem errors.
    std::filesystem::path snapshot(std::string_view repoId, const std::vector<std::string>& globs,
        const ProgressCallback& progress = {}, const std::stop_token& cancellation = {},
        const std::optional<std::filesystem::path>& localFolder = std::nullopt) const;

    // The transfer half of snapshot(): downloads `files`, as listFiles() answered them, without listing
    // again. Every path is checked (RemotePath) before anything is written. Throws as snapshot() does.
    std::filesystem::path snapshotFiles(std::string_view repoId, const std::vector<HubFile>& files,
        const ProgressCallback& progress = {}, const std::stop_token& cancellation = {},
        const std::optional<std::filesystem::path>& localFolder = std::nullopt) const;

private:
    std::string repoPathForUrl(std::string_view repoId) const;
    std::vector<HubFile> listAll(std::string_view repoId, const std::stop_token& cancellation) const;
    void fetchFile(std::string_view repoId, const HubFile& file, const std::filesystem::path& folder,
        const std::filesystem::path& target, const std::function<void(std::int64_t)>& onBytes,
        const std::stop_token& cancellation) const;
    Http::HttpRequest request(std::string url, const std::stop_token& cancellation) const;

    std::filesystem::path m_downloadBase;
    std::optional<std::string> m_token;
    std::string m_endpoint;
    std::string m_endpointOrigin;
    Http::HttpClient m_http;
};

} // namespace Platform::Hub
