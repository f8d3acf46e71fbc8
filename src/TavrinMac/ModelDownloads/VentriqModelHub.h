// VentriqModelHub.h - the model hub's HTTP interface for one Whisper repository: the tree listing of
// the repository or one of its folders, and file downloads at revision "main".
//
// Threads: listFiles() and downloadFile() block on the network and the disk, so they run on a worker,
// never on the main thread. The object is immutable; any number of threads may use it at once.
// Safety: every listed path is checked (Platform::Hub::RemotePath) before the list is returned; a
// listing that holds an unsafe path fails as a whole, so nothing of it reaches the disk.
#pragma once

#include "Platform/Http/HttpClient.h"
#include "TavrinMac/ModelDownloads/RemoteFile.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace TavrinMac {

class VentriqModelHub {
public:
    // `endpoint` is the hub's base address (a trailing "/" is ignored), `repository` "owner/name".
    VentriqModelHub(std::string endpoint, std::string repository);

    const std::string& endpoint() const { return m_endpoint; }
    const std::string& repository() const { return m_repository; }

    // <endpoint>/api/models/<repository>/tree/main/<variant>?recursive=true&limit=1000; without
    // "/<variant>" for an empty variant (the repository's root).
    std::string treeListingUrl(const std::string& variant) const;
    // <endpoint>/<repository>/resolve/main/<path>, the path percent-encoded for a URL path.
    std::string fileUrl(const std::string& path) const;

    // The variant's files in listing order (entries of type "file" under "<variant>/", or every file of
    // the repository for an empty variant; relativePath is then the whole path). A listing
    // that announces further pages (Link rel="next", on the hub's own origin) is read to its end.
    // Throws VentriqModelDownloadError (variantNotFound for a 404 of the first page, naming the variant
    // or, for the repository's root, the repository; listingFailed
    // for any other non-2xx), Platform::Hub::HubError (InvalidListing for a body that is not the
    // expected JSON or pages that do not end, UnsafeRemotePath), Platform::Http::UrlError.
    std::vector<RemoteFile> listFiles(const std::string& variant, const std::stop_token& cancellation) const;

    // Fetches `path` into `temporary`, then moves it to `destination` (creating its folders and
    // replacing a file there). A file already at `temporary` is the start of `path` from an earlier,
    // cut transfer: it is continued with a range request (fetched whole when the server cannot continue
    // it). `onBytes` receives the bytes the file holds so far, on this thread. Throws
    // VentriqModelDownloadError::fileFailed for a non-2xx answer, Platform::Http::UrlError,
    // std::filesystem::filesystem_error, and HubError::UnsafeRemotePath when a folder on the way to
    // `destination` leads out of `containingFolder`. A transport failure or cancellation (UrlError)
    // keeps the temporary file; every other failure removes it.
    void downloadFile(const std::string& path, const std::filesystem::path& destination,
        const std::filesystem::path& containingFolder, const std::filesystem::path& temporary,
        const std::function<void(std::int64_t written)>& onBytes, const std::stop_token& cancellation) const;

private:
    std::string m_endpoint;
    std::string m_repository;
    std::string m_origin;
    Platform::Http::HttpClient m_http;
};

} // namespace TavrinMac
