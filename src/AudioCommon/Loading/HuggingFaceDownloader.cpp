#include "AudioCommon/Loading/HuggingFaceDownloader.h"

#include "AudioCommon/AudioLog.h"
#include "AudioCommon/Loading/DownloadError.h"
#include "AudioCommon/Loading/HubToken.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Http/UrlError.h"
#include "Platform/Hub/HubClient.h"
#include "Platform/Hub/HubError.h"

#include <fnmatch.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace AudioCommon::HuggingFaceDownloader {

namespace fs = std::filesystem;

namespace {

    // Length of the white-space or line-break character at the front of `text` (UTF-8), or 0.
    std::size_t blankPrefix(std::string_view text)
    {
        static constexpr std::string_view ascii = " \t\n\r\v\f";
        if (ascii.find(text.front()) != std::string_view::npos)
            return 1;
        static constexpr std::string_view wide[] = {
            "\xC2\x85",
            "\xC2\xA0",
            "\xE1\x9A\x80",
            "\xE2\x80\xA8",
            "\xE2\x80\xA9",
            "\xE2\x80\xAF",
            "\xE2\x81\x9F",
            "\xE3\x80\x80",
        };
        for (auto blank : wide) {
            if (text.starts_with(blank))
                return blank.size();
        }
        // U+2000 to U+200A
        if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xE2
            && static_cast<unsigned char>(text[1]) == 0x80 && static_cast<unsigned char>(text[2]) >= 0x80
            && static_cast<unsigned char>(text[2]) <= 0x8A)
            return 3;
        return 0;
    }

    bool isBlank(std::string_view text)
    {
        while (!text.empty()) {
            auto length = blankPrefix(text);
            if (length == 0)
                return false;
            text.remove_prefix(length);
        }
        return true;
    }

    std::optional<std::string> variable(const char* name)
    {
        const char* value = std::getenv(name);
        if (!value || isBlank(value))
            return std::nullopt;
        return std::string(value);
    }

    // Only repositories with sharded weights hold this index: it is fetched when listed, but a cache that
    // stands in for an unreachable hub need not have it.
    constexpr std::string_view weightsIndex = "model.safetensors.index.json";

    std::vector<std::string> downloadPatterns(const std::vector<std::string>& additionalFiles)
    {
        std::vector<std::string> patterns { "config.json" };
        bool namesWeights = std::any_of(additionalFiles.begin(), additionalFiles.end(),
            [](const std::string& entry) { return entry.ends_with(".safetensors"); });
        if (!namesWeights) {
            patterns.push_back("*.safetensors");
            patterns.push_back("model.safetensors.index.json");
        }
        for (const auto& entry : additionalFiles) {
            if (std::find(patterns.begin(), patterns.end(), entry) == patterns.end())
                patterns.push_back(entry);
        }
        return patterns;
    }

    // A hostile name must not carry control characters into messages and logs.
    std::string printable(const std::string& text)
    {
        std::string result;
        for (char ch : text) {
            auto c = static_cast<unsigned char>(ch);
            if (c < 0x20 || c == 0x7F) {
                static constexpr char hex[] = "0123456789ABCDEF";
                result += "\\x";
                result += hex[c >> 4];
                result += hex[c & 0xF];
            } else {
                result += ch;
            }
        }
        return result;
    }

    // The client's download base for a destination: the part before "/models/<id>" for a client folder,
    // else the package folder that holds the destination.
    fs::path downloadBase(const std::string& modelId, const fs::path& destination)
    {
        std::string path = destination.lexically_normal().string();
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        std::string ending = "/models/" + modelId;
        if (path.size() > ending.size() && path.ends_with(ending))
            return path.substr(0, path.size() - ending.size());
        return cacheRoot(fs::path(path).parent_path().filename().string());
    }

    // Matches as the hub client does: "*" also crosses "/", and a trailing "/" stands for the folder's content.
    bool matchesPattern(std::string pattern, const std::string& path)
    {
        if (!pattern.empty() && pattern.back() == '/')
            pattern += '*';
        return fnmatch(pattern.c_str(), path.c_str(), 0) == 0;
    }

    // Whether every pattern the model needs matches a file below `folder`.
    bool presentLocally(const fs::path& folder, const std::vector<std::string>& patterns,
        const std::vector<std::string>& additionalFiles)
    {
        std::vector<std::string> present;
        std::error_code error;
        for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
             !error && it != end; it.increment(error)) {
            if (it->is_regular_file(error))
                present.push_back(it->path().lexically_relative(folder).generic_string());
        }
        if (error || present.empty())
            return false;
        const bool indexNamed
            = std::find(additionalFiles.begin(), additionalFiles.end(), weightsIndex) != additionalFiles.end();
        return std::all_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
            if (pattern == weightsIndex && !indexNamed)
                return true;
            return std::any_of(present.begin(), present.end(),
                [&pattern](const std::string& path) { return matchesPattern(pattern, path); });
        });
    }

    // After a failed file list: true (with a warning and a completed progress) when the files already in
    // `to` can stand in for the download.
    bool useLocalFiles(const std::string& modelId, const fs::path& to, const std::vector<std::string>& patterns,
        const std::vector<std::string>& additionalFiles, const std::exception& error,
        const ProgressHandler& progressHandler)
    {
        if (!presentLocally(to, patterns, additionalFiles))
            return false;
        AudioLog::download().warning("The file list of " + modelId + " could not be fetched (" + error.what()
            + "); using the files already on disk");
        if (progressHandler)
            progressHandler(1.0);
        return true;
    }

    // What a user must do when the hub refuses a repository (a gated one: its conditions must be accepted
    // on its page, and every request must carry a token of an account that did so).
    std::string accessRefused(const std::string& modelId, const std::string& endpoint,
        const std::optional<HubToken::Found>& token, long status)
    {
        const std::string page = endpoint + "/" + modelId;
        const std::string tokens = endpoint + "/settings/tokens";
        const std::string place = HubToken::file().string() + " or the HF_TOKEN variable";
        if (!token)
            return modelId + " needs an access token for the model hub. Accept the model's conditions at " + page
                + " with your account, create a read token at " + tokens + ", and put it in " + place + ".";
        if (status == 403)
            return "the model hub refused the access token from " + token->source + " for " + modelId
                + ": accept the model's conditions at " + page + " with the account the token belongs to.";
        return "the model hub did not accept the access token from " + token->source + " for " + modelId
            + ". Create a read token at " + tokens + " and put it in " + place + ".";
    }

    // After a failed download: the folders it made for the model and left empty go, from `to` up to
    // `base` (not included). Files stay: complete ones are not fetched again, and partial transfers
    // wait in the hub client's incomplete folder to resume.
    void discardEmptyFolders(const fs::path& to, const fs::path& base)
    {
        const fs::path root = base.lexically_normal();
        for (fs::path folder = to.lexically_normal(); folder.has_relative_path() && folder != root;
             folder = folder.parent_path()) {
            const auto inside = folder.lexically_relative(root);
            if (inside.empty() || *inside.begin() == "..")
                return;
            std::error_code error;
            if (!fs::is_directory(folder, error) || !fs::is_empty(folder, error) || error)
                return;
            if (!fs::remove(folder, error) || error)
                return;
        }
    }

} // namespace

fs::path cacheRoot(const std::string& folderName)
{
    fs::path root;
    if (auto value = variable("HALVO_CACHE_DIR"))
        root = *value;
    else if (auto value = variable("HALVO_ASR_CACHE_DIR"))
        root = *value;
    else
        root = Platform::Foundation::Paths::cacheHome();
    return root / folderName;
}

std::string sanitizedFolderName(const std::string& modelId)
{
    static constexpr std::string_view kept = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-";
    std::string result;
    for (std::size_t i = 0; i < modelId.size();) {
        auto c = static_cast<unsigned char>(modelId[i]);
        // One replacement per Unicode scalar: skip the continuation bytes of a UTF-8 sequence.
        std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (c == '/')
            result += '_';
        else if (length == 1 && kept.find(static_cast<char>(c)) != std::string_view::npos)
            result += static_cast<char>(c);
        else
            result += '_';
        i += std::min(length, modelId.size() - i);
    }
    auto first = result.find_first_not_of("._");
    if (first == std::string::npos)
        return "model";
    result = result.substr(first, result.find_last_not_of("._") - first + 1);
    if (result.empty() || result == "." || result == "..")
        return "model";
    return result;
}

bool hasSafetensors(const fs::path& folder)
{
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) {
        AudioLog::download().debug("Could not list directory " + folder.string() + ": " + error.message());
        return false;
    }
    for (fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error)
            break;
        if (entries->path().extension() == ".safetensors")
            return true;
    }
    return false;
}

fs::path getCacheDirectory(const std::string& modelId, const std::string& cacheDirName)
{
    fs::path package = cacheRoot(cacheDirName);
    fs::path flat = package / sanitizedFolderName(modelId);
    if (hasSafetensors(flat))
        return flat;
    fs::path folder;
    try {
        folder = Platform::Hub::HubClient(package).localRepoLocation(modelId);
    } catch (const Platform::Hub::HubError&) {
        throw DownloadError::invalidRemoteFileName(modelId);
    }
    fs::create_directories(folder);
    return folder;
}

namespace {
    void fetchWeights(const std::string& modelId, const fs::path& to, const fs::path& base,
        const std::vector<std::string>& patterns, const std::vector<std::string>& additionalFiles,
        const ProgressHandler& progressHandler, const std::stop_token& cancellation,
        const std::optional<std::string>& endpoint);
} // namespace

void downloadWeights(const std::string& modelId, const fs::path& to, const std::vector<std::string>& additionalFiles,
    const ProgressHandler& progressHandler, const std::stop_token& cancellation,
    const std::optional<std::string>& endpoint)
{
    auto patterns = downloadPatterns(additionalFiles);
    const fs::path base = downloadBase(modelId, to);
    try {
        fetchWeights(modelId, to, base, patterns, additionalFiles, progressHandler, cancellation, endpoint);
    } catch (...) {
        discardEmptyFolders(to, base);
        throw;
    }
}

namespace {
    void fetchWeights(const std::string& modelId, const fs::path& to, const fs::path& base,
        const std::vector<std::string>& patterns, const std::vector<std::string>& additionalFiles,
        const ProgressHandler& progressHandler, const std::stop_token& cancellation,
        const std::optional<std::string>& endpoint)
    {
        // The client reports progress only once it has the file list, so a transport failure before any
        // report is a failed list, after which local files may serve (the client itself accepts them only
        // when the weights index is there too).
        std::atomic<bool> listed = false;
        const std::optional<HubToken::Found> token = HubToken::find();
        Platform::Hub::HubClient client(base, token ? std::optional(token->value) : std::nullopt, endpoint);
        try {
            // The files go into `to` itself, so the model loads from the folder it was downloaded into.
            client.snapshot(
                modelId, patterns,
                [&progressHandler, &listed](const Platform::Hub::HubProgress& progress) {
                    listed = true;
                    if (progressHandler)
                        progressHandler(progress.fractionCompleted());
                },
                cancellation, to);
        } catch (const Platform::Hub::HubError& error) {
            if (error.kind() == Platform::Hub::HubError::Kind::unsafeRemotePath)
                throw DownloadError::invalidRemoteFileName(printable(error.path()));
            // A refused file list names no file; a refused file does.
            const bool listFailed
                = error.kind() == Platform::Hub::HubError::Kind::requestFailed && error.path().empty();
            if (listFailed && useLocalFiles(modelId, to, patterns, additionalFiles, error, progressHandler))
                return;
            if (error.kind() == Platform::Hub::HubError::Kind::requestFailed
                && (error.status() == 401 || error.status() == 403))
                throw DownloadError::failedToDownload(accessRefused(modelId, client.endpoint(), token, error.status()));
            throw DownloadError::failedToDownload(modelId + ": " + error.what(), std::current_exception());
        } catch (const Platform::Http::UrlError& error) {
            const bool listFailed = !listed && error.code() != Platform::Http::UrlError::Code::cancelled;
            if (listFailed && useLocalFiles(modelId, to, patterns, additionalFiles, error, progressHandler))
                return;
            throw DownloadError::failedToDownload(modelId + ": " + error.what(), std::current_exception());
        } catch (const std::exception& error) {
            throw DownloadError::failedToDownload(modelId + ": " + error.what(), std::current_exception());
        }
    }
} // namespace

std::string validateRemoteFileName(const std::string& name)
{
    bool valid = !name.empty() && name.front() != '.' && name.find("..") == std::string::npos
        && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
                   || c == '-';
           });
    if (!valid)
        throw DownloadError::invalidRemoteFileName(name);
    return name;
}

fs::path safeDestination(const std::string& name, const fs::path& folder)
{
    fs::path destination = folder / name;
    std::string folderPath = fs::absolute(folder).lexically_normal().string();
    std::string destinationPath = fs::absolute(destination).lexically_normal().string();
    if (folderPath.empty() || folderPath.back() != '/')
        folderPath += '/';
    // Strictly inside: a name that normalises to the folder itself ("", ".", "a/..") names no file.
    if (!destinationPath.starts_with(folderPath) || destinationPath.size() == folderPath.size()
        || destinationPath.back() == '/')
        throw DownloadError::invalidRemoteFileName(name);
    return destination;
}

} // namespace AudioCommon::HuggingFaceDownloader
