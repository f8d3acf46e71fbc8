#include "Platform/Hub/HubClient.h"

#include "Platform/Foundation/Logger.h"
#include "Platform/Http/PercentEncoding.h"
#include "Platform/Http/Url.h"
#include "Platform/Http/UrlError.h"
#include "Platform/Hub/HubError.h"
#include "Platform/Hub/HubListing.h"
#include "Platform/Hub/Log.h"
#include "Platform/Hub/RemotePath.h"
#include "Platform/Hub/TransferRegistry.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <limits>
#include <thread>
#include <set>
#include <system_error>

namespace Platform::Hub {

namespace fs = std::filesystem;

namespace {

    constexpr int maxListingPages = 10000;

    std::vector<std::string> splitRepoId(std::string_view repoId)
    {
        std::vector<std::string> components;
        if (!RemotePath::isSafe(repoId))
            throw HubError(HubError::Kind::invalidRepositoryId, "The repository id is not valid.");
        std::size_t start = 0;
        while (true) {
            auto end = repoId.find('/', start);
            components.emplace_back(repoId.substr(start, end == std::string_view::npos ? end : end - start));
            if (end == std::string_view::npos)
                break;
            start = end + 1;
        }
        if (components.size() > 2)
            throw HubError(HubError::Kind::invalidRepositoryId, "The repository id is not valid.");
        return components;
    }

    bool matchesGlob(const std::string& glob, const std::string& path)
    {
        std::string pattern = glob;
        if (!pattern.empty() && pattern.back() == '/')
            pattern += '*';
        return fnmatch(pattern.c_str(), path.c_str(), 0) == 0;
    }

    bool matchesAny(const std::vector<std::string>& globs, const std::string& path)
    {
        if (globs.empty())
            return true;
        for (const auto& glob : globs) {
            if (matchesGlob(glob, path))
                return true;
        }
        return false;
    }

    bool satisfiedLocally(const fs::path& folder, const std::vector<std::string>& globs)
    {
        std::error_code error;
        if (!fs::is_directory(folder, error))
            return false;
        std::vector<std::string> present;
        for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
             !error && it != end; it.increment(error)) {
            if (it->is_regular_file(error))
                present.push_back(it->path().lexically_relative(folder).generic_string());
        }
        if (error || present.empty())
            return false;
        for (const auto& glob : globs) {
            bool found = false;
            for (const auto& path : present)
                found = found || matchesGlob(glob, path);
            if (!found)
                return false;
        }
        return true;
    }

    bool isComplete(const fs::path& target, std::int64_t size)
    {
        std::error_code error;
        if (!fs::is_regular_file(target, error))
            return false;
        auto length = fs::file_size(target, error);
        return !error && length == static_cast<std::uintmax_t>(size);
    }

    void moveIntoPlace(const fs::path& from, const fs::path& to)
    {
        std::error_code error;
        fs::rename(from, to, error);
        if (error == std::errc::cross_device_link) {
            // The download base and the model folder sit on different file systems.
            fs::path staged = to;
            staged += ".moving";
            fs::copy_file(from, staged, fs::copy_options::overwrite_existing);
            fs::rename(staged, to);
            fs::remove(from, error);
            return;
        }
        if (error)
            throw fs::filesystem_error("Cannot move the download into place", from, to, error);
    }

    // An exclusive lock file, held while another process might fetch the same target. It is removed on
    // release; a waiter that locked a file already removed starts over, so only one holder exists.
    class FileLock {
    public:
        FileLock(fs::path path, const std::stop_token& cancellation)
            : m_path(std::move(path))
        {
            while (true) {
                m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
                if (m_fd < 0)
                    fail("Cannot open the download lock", errno);
                // Polled rather than blocking, so a cancelled caller stops waiting.
                while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
                    if (errno != EWOULDBLOCK && errno != EINTR) {
                        int error = errno;
                        ::close(m_fd);
                        fail("Cannot lock the download", error);
                    }
                    if (cancellation.stop_requested()) {
                        ::close(m_fd);
                        throw Http::UrlError(Http::UrlError::Code::cancelled, "The request was cancelled.");
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                struct stat locked { };
                struct stat current { };
                if (::fstat(m_fd, &locked) == 0 && ::stat(m_path.c_str(), &current) == 0
                    && locked.st_dev == current.st_dev && locked.st_ino == current.st_ino)
                    return;
                ::close(m_fd);
            }
        }
        ~FileLock()
        {
            ::unlink(m_path.c_str());
            ::close(m_fd);
        }
        FileLock(const FileLock&) = delete;
        FileLock& operator=(const FileLock&) = delete;

    private:
        [[noreturn]] void fail(const char* what, int error) const
        {
            throw fs::filesystem_error(what, m_path, std::error_code(error, std::generic_category()));
        }

        fs::path m_path;
        int m_fd = -1;
    };

} // namespace

HubClient::HubClient(fs::path downloadBase, std::optional<std::string> token, std::optional<std::string> endpoint)
    : m_downloadBase(std::move(downloadBase))
    , m_token(std::move(token))
    , m_endpoint(endpoint.value_or(defaultEndpoint))
{
    while (!m_endpoint.empty() && m_endpoint.back() == '/')
        m_endpoint.pop_back();
    if (auto url = Http::Url::parse(m_endpoint))
        m_endpointOrigin = url->origin();
    if (m_token && m_token->empty())
        m_token.reset();
}

fs::path HubClient::localRepoLocation(std::string_view repoId) const
{
    fs::path folder = m_downloadBase / "models";
    for (const auto& component : splitRepoId(repoId))
        folder /= component;
    return folder;
}

std::string HubClient::repoPathForUrl(std::string_view repoId) const
{
    std::string path;
    for (const auto& component : splitRepoId(repoId)) {
        if (!path.empty())
            path += '/';
        path += Http::percentEncode(component, Http::PercentEncodeSet::pathSegment);
    }
    return path;
}

Http::HttpRequest HubClient::request(std::string url, const std::stop_token& cancellation) const
{
    Http::HttpRequest request;
    request.url = std::move(url);
    request.cancellation = cancellation;
    if (m_token && !m_endpointOrigin.empty()) {
        request.bearerToken = m_token;
        request.tokenOrigin = m_endpointOrigin;
    }
    return request;
}

std::vector<HubFile> HubClient::listAll(std::string_view repoId, const std::stop_token& cancellation) const
{
    std::string url = m_endpoint + "/api/models/" + repoPathForUrl(repoId) + "/tree/main?recursive=true";
    std::vector<HubFile> files;
    std::set<std::string> seen;
    std::set<std::string> visited;
    for (int page = 0;; ++page) {
        if (page >= maxListingPages || !visited.insert(url).second)
            throw HubError(HubError::Kind::invalidListing, "The file list from the model hub does not end.");
        auto response = m_http.get(request(url, cancellation));
        if (!response.isSuccess())
            throw HubError(HubError::Kind::requestFailed,
                "The model hub answered HTTP " + std::to_string(response.status) + " for the file list of "
                    + std::string(repoId) + ".",
                {}, response.status);
        HubListing::addPage(response.body, files, seen);
        auto next = RemotePath::nextPageLink(response.header("Link"));
        if (!next)
            return files;
        auto resolved = Http::Url::resolve(url, *next);
        auto parsed = resolved ? Http::Url::parse(*resolved) : std::nullopt;
        // Following pages stay on the hub itself.
        if (!parsed || parsed->origin() != m_endpointOrigin)
            throw HubError(HubError::Kind::invalidListing, "The file list from the model hub links to another site.");
        url = *resolved;
    }
}

std::vector<HubFile> HubClient::listFiles(
    std::string_view repoId, const std::vector<std::string>& globs, const std::stop_token& cancellation) const
{
    std::vector<HubFile> matched;
    for (auto& file : listAll(repoId, cancellation)) {
        if (matchesAny(globs, file.path))
            matched.push_back(std::move(file));
    }
    return matched;
}

void HubClient::fetchFile(std::string_view repoId, const HubFile& file, const fs::path& folder, const fs::path& target,
    const std::function<void(std::int64_t)>& onBytes, const std::stop_token& cancellation) const
{
    fs::path incomplete = m_downloadBase / ".incomplete";
    fs::create_directories(incomplete);
    // One name per target, so an interrupted download resumes where it stopped. Other processes
    // fetching the same target wait on the lock (this process's callers share one transfer already).
    char name[64];
    std::snprintf(name, sizeof name, "%016zx", std::hash<std::string> {}(target.string()));
    fs::path temporary = incomplete / (std::string(name) + ".part");
    FileLock lock(incomplete / (std::string(name) + ".lock"), cancellation);
    if (isComplete(target, file.size)) {
        onBytes(file.size);
        return;
    }
    std::string url = m_endpoint + "/" + repoPathForUrl(repoId) + "/resolve/main/"
        + Http::percentEncode(file.path, Http::PercentEncodeSet::path);

    std::error_code error;
    std::int64_t kept = 0;
    if (fs::is_regular_file(temporary, error)) {
        auto length = static_cast<std::int64_t>(fs::file_size(temporary, error));
        if (!error && length > 0 && length < file.size)
            kept = length;
        else
            fs::remove(temporary, error);
    }
    try {
        auto download = [&](std::int64_t offset) {
            auto request = this->request(url, cancellation);
            request.resumeOffset = offset;
            return m_http.download(request, temporary,
                [&onBytes](std::int64_t written, std::optional<std::int64_t>) { onBytes(written); });
        };
        // The client fetches the whole file again when the server cannot continue the kept part.
        auto response = download(kept);
        if (!response.isSuccess())
            throw HubError(HubError::Kind::requestFailed,
                "The model hub answered HTTP " + std::to_string(response.status) + " for " + file.path + ".", file.path,
                response.status);
        if (response.bytesWritten != file.size)
            throw HubError(HubError::Kind::sizeMismatch,
                "The download of " + file.path + " does not have the listed length.", file.path);
        fs::create_directories(target.parent_path());
        // A folder on the way that is a link to elsewhere must not carry the file out.
        auto realFolder = fs::weakly_canonical(folder);
        auto realParent = fs::weakly_canonical(target.parent_path());
        if (realParent != realFolder && !RemotePath::isInside(realFolder, realParent))
            throw HubError(HubError::Kind::unsafeRemotePath,
                "Refusing to write unsafe remote file name: " + RemotePath::printable(file.path), file.path);
        moveIntoPlace(temporary, target);
    } catch (const Http::UrlError&) {
        // Transport failures and cancellation keep the partial file for the next attempt.
        throw;
    } catch (...) {
        fs::remove(temporary, error);
        throw;
    }
}

fs::path HubClient::snapshot(std::string_view repoId, const std::vector<std::string>& globs,
    const ProgressCallback& progress, const std::stop_token& cancellation,
    const std::optional<fs::path>& localFolder) const
{
    fs::path folder = localFolder ? *localFolder : localRepoLocation(repoId);
    auto report = [&progress](std::int64_t completed, std::int64_t total) {
        if (progress)
            progress(HubProgress { completed, total });
    };

    std::vector<HubFile> files;
    try {
        files = listFiles(repoId, globs, cancellation);
    } catch (const Http::UrlError& error) {
        if (error.code() == Http::UrlError::Code::cancelled || !satisfiedLocally(folder, globs))
            throw;
        Log::hub().warning("The file list of " + std::string(repoId) + " could not be fetched (" + error.what()
            + "); using the files already on disk");
        report(1, 1);
        return folder;
    } catch (const HubError& error) {
        if (error.kind() != HubError::Kind::requestFailed || !satisfiedLocally(folder, globs))
            throw;
        Log::hub().warning("The file list of " + std::string(repoId) + " could not be fetched (" + error.what()
            + "); using the files already on disk");
        report(1, 1);
        return folder;
    }
    return snapshotFiles(repoId, files, progress, cancellation, folder);
}

fs::path HubClient::snapshotFiles(std::string_view repoId, const std::vector<HubFile>& files,
    const ProgressCallback& progress, const std::stop_token& cancellation,
    const std::optional<fs::path>& localFolder) const
{
    fs::path folder = localFolder ? *localFolder : localRepoLocation(repoId);
    auto report = [&progress](std::int64_t completed, std::int64_t total) {
        if (progress)
            progress(HubProgress { completed, total });
    };

    std::int64_t total = 0;
    std::vector<fs::path> targets;
    for (const auto& file : files) {
        if (__builtin_add_overflow(total, file.size, &total))
            throw HubError(HubError::Kind::sizeOverflow, "The files of " + std::string(repoId) + " are too large.");
        auto target = RemotePath::join(folder, file.path);
        if (!target)
            throw HubError(HubError::Kind::unsafeRemotePath,
                "Refusing to write unsafe remote file name: " + RemotePath::printable(file.path), file.path);
        targets.push_back(*target);
    }

    std::int64_t completed = 0;
    report(completed, total);
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (cancellation.stop_requested())
            throw Http::UrlError(Http::UrlError::Code::cancelled, "The request was cancelled.");
        const auto& file = files[i];
        if (!isComplete(targets[i], file.size)) {
            auto before = completed;
            TransferRegistry::shared().run(
                targets[i].string(),
                [&](const TransferRegistry::ByteReport& bytes) {
                    fetchFile(repoId, file, folder, targets[i], bytes, cancellation);
                },
                [&report, before, total, size = file.size](
                    std::int64_t bytes) { report(before + std::min(bytes, size), total); },
                cancellation);
        }
        completed += file.size;
        report(completed, total);
    }
    Log::hub().info("Downloaded " + std::to_string(files.size()) + " files of " + std::string(repoId));
    return folder;
}

} // namespace Platform::Hub
