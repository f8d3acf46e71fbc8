#include "TavrinMac/ModelDownloads/VentriqModelHub.h"

#include "Platform/Http/PercentEncoding.h"
#include "Platform/Http/Url.h"
#include "Platform/Http/UrlError.h"
#include "Platform/Hub/HubError.h"
#include "Platform/Hub/ListingSize.h"
#include "Platform/Hub/RemotePath.h"
#include "TavrinMac/ModelDownloads/VentriqModelDownloadError.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <limits>
#include <optional>
#include <set>
#include <system_error>

namespace TavrinMac {

namespace fs = std::filesystem;
using Platform::Hub::HubError;
namespace RemotePath = Platform::Hub::RemotePath;

namespace {

    // Far beyond what a variant folder holds; only a listing whose pages never end reaches it.
    constexpr int maxListingPages = 1000;

    HubError invalidListing()
    {
        return HubError(HubError::Kind::invalidListing, "The model list from the model hub could not be read.");
    }

    HubError unsafePath(const std::string& path)
    {
        return HubError(HubError::Kind::unsafeRemotePath,
            "Refusing to write unsafe remote file name: " + RemotePath::printable(path), path);
    }

    // A size of the listing: a signed 64-bit integer. A negative size is as unreadable as a missing one.
    std::int64_t sizeValue(const nlohmann::json& value)
    {
        if (std::optional<std::int64_t> size = Platform::Hub::listingSize(value))
            return *size;
        throw invalidListing();
    }

    // The large-file size when there is one, else the stored size, else 0.
    std::int64_t expectedSize(const nlohmann::json& entry)
    {
        if (auto lfs = entry.find("lfs"); lfs != entry.end() && !lfs->is_null()) {
            if (!lfs->is_object())
                throw invalidListing();
            auto size = lfs->find("size");
            if (size == lfs->end())
                throw invalidListing();
            return sizeValue(*size);
        }
        if (auto size = entry.find("size"); size != entry.end() && !size->is_null())
            return sizeValue(*size);
        return 0;
    }

    void parsePage(
        const std::string& body, const std::string& prefix, std::vector<RemoteFile>& files, std::set<std::string>& seen)
    {
        auto page = nlohmann::json::parse(body, nullptr, false);
        if (page.is_discarded() || !page.is_array())
            throw invalidListing();
        for (const auto& entry : page) {
            if (!entry.is_object())
                throw invalidListing();
            auto type = entry.find("type");
            auto path = entry.find("path");
            if (type == entry.end() || path == entry.end() || !type->is_string() || !path->is_string())
                throw invalidListing();
            const auto& text = path->get_ref<const std::string&>();
            // Checked for every entry, kept or not: a listing with one hostile name is not trusted at all.
            if (!Platform::Hub::RemotePath::isSafe(text))
                throw unsafePath(text);
            if (type->get_ref<const std::string&>() != "file" || !text.starts_with(prefix))
                continue;
            auto size = expectedSize(entry);
            // A page boundary that repeats an entry must not count its bytes twice.
            if (seen.insert(text).second)
                files.push_back(RemoteFile { text, text.substr(prefix.size()), size });
        }
    }

    std::string encodedRepository(const std::string& repository)
    {
        std::string encoded;
        std::size_t start = 0;
        while (true) {
            auto slash = repository.find('/', start);
            encoded += Platform::Http::percentEncode(
                repository.substr(start, slash == std::string::npos ? slash : slash - start),
                Platform::Http::PercentEncodeSet::pathSegment);
            if (slash == std::string::npos)
                return encoded;
            encoded += '/';
            start = slash + 1;
        }
    }

} // namespace

VentriqModelHub::VentriqModelHub(std::string endpoint, std::string repository)
    : m_endpoint(std::move(endpoint))
    , m_repository(std::move(repository))
{
    while (!m_endpoint.empty() && m_endpoint.back() == '/')
        m_endpoint.pop_back();
    if (auto url = Platform::Http::Url::parse(m_endpoint))
        m_origin = url->origin();
}

std::string VentriqModelHub::treeListingUrl(const std::string& variant) const
{
    const std::string folder = variant.empty()
        ? std::string()
        : "/" + Platform::Http::percentEncode(variant, Platform::Http::PercentEncodeSet::pathSegment);
    return m_endpoint + "/api/models/" + encodedRepository(m_repository) + "/tree/main" + folder
        + "?recursive=true&limit=1000";
}

std::string VentriqModelHub::fileUrl(const std::string& path) const
{
    return m_endpoint + "/" + encodedRepository(m_repository) + "/resolve/main/"
        + Platform::Http::percentEncode(path, Platform::Http::PercentEncodeSet::path);
}

std::vector<RemoteFile> VentriqModelHub::listFiles(
    const std::string& variant, const std::stop_token& cancellation) const
{
    const std::string prefix = variant.empty() ? std::string() : variant + "/";
    std::string url = treeListingUrl(variant);
    std::vector<RemoteFile> files;
    std::set<std::string> seen;
    std::set<std::string> visited;
    for (int page = 0;; ++page) {
        if (page >= maxListingPages || !visited.insert(url).second)
            throw HubError(HubError::Kind::invalidListing, "The model list from the model hub does not end.");
        Platform::Http::HttpRequest request;
        request.url = url;
        request.cancellation = cancellation;
        auto response = m_http.get(request);
        if (response.status == 404 && page == 0)
            throw VentriqModelDownloadError::variantNotFound(variant.empty() ? m_repository : variant);
        if (!response.isSuccess())
            throw VentriqModelDownloadError::listingFailed(static_cast<int>(response.status));
        parsePage(response.body, prefix, files, seen);
        auto next = RemotePath::nextPageLink(response.header("Link"));
        if (!next)
            return files;
        auto resolved = Platform::Http::Url::resolve(url, *next);
        auto parsed = resolved ? Platform::Http::Url::parse(*resolved) : std::nullopt;
        // Further pages come from the hub itself, never from a site the listing names.
        if (!parsed || parsed->origin() != m_origin)
            throw HubError(HubError::Kind::invalidListing, "The model list from the model hub links to another site.");
        url = *resolved;
    }
}

void VentriqModelHub::downloadFile(const std::string& path, const fs::path& destination,
    const fs::path& containingFolder, const fs::path& temporary, const std::function<void(std::int64_t)>& onBytes,
    const std::stop_token& cancellation) const
{
    if (!Platform::Hub::RemotePath::isInside(containingFolder, destination))
        throw unsafePath(path);
    std::error_code ignored;
    try {
        Platform::Http::HttpRequest request;
        request.url = fileUrl(path);
        request.cancellation = cancellation;
        fs::create_directories(temporary.parent_path());
        // What an earlier, cut transfer left is continued from where it ends.
        std::error_code absent;
        if (const std::uintmax_t kept = fs::file_size(temporary, absent); !absent)
            request.resumeOffset = static_cast<std::int64_t>(kept);
        auto response
            = m_http.download(request, temporary, [&onBytes](std::int64_t written, std::optional<std::int64_t>) {
                  if (onBytes)
                      onBytes(written);
              });
        if (!response.isSuccess())
            throw VentriqModelDownloadError::fileFailed(path, static_cast<int>(response.status));
        fs::create_directories(destination.parent_path());
        // A folder on the way that is a link to elsewhere must not carry the file out.
        auto realFolder = fs::weakly_canonical(containingFolder);
        auto realParent = fs::weakly_canonical(destination.parent_path());
        if (realParent != realFolder && !Platform::Hub::RemotePath::isInside(realFolder, realParent))
            throw unsafePath(path);
        fs::remove(destination);
        fs::rename(temporary, destination);
    } catch (const Platform::Http::UrlError&) {
        // A cut or cancelled transfer keeps what arrived, for the next attempt to resume.
        throw;
    } catch (...) {
        fs::remove(temporary, ignored);
        throw;
    }
}

} // namespace TavrinMac
