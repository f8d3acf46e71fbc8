// VentriqModelRepository.cpp - the facade's model repository operations: finding and downloading a
// variant folder, and the repository's model-support table.
//
// Names that come from a listing or a downloaded table become folder names and glob patterns, so only
// plain names ([A-Za-z0-9._-]) are accepted; the hub client checks every listed path before it writes.
#include "Ventriq/Ventriq.h"

#include "Platform/Foundation/Paths.h"
#include "Platform/Hub/HubClient.h"
#include "Ventriq/Tokenizer/Constants.h"
#include "CorvaneCore/Logging.h"
#include "Ventriq/Models/ModelVariantFolders.h"
#include "CorvaneCore/SupportUtilities.h"
#include "Ventriq/Results/WhisperError.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>

using CorvaneCore::filterNames;
using CorvaneCore::hardwareModelIdentifier;
using CorvaneCore::Json;
using CorvaneCore::Logging;

namespace fs = std::filesystem;

namespace Ventriq {

namespace {

    // A support table is a few kilobytes; anything far larger is not one.
    constexpr std::uintmax_t repositoryConfigByteLimit = 4 * 1024 * 1024;

    // Guards names before they are put into a pattern or a path. The letter ranges are spelled out
    // so that the answer does not depend on the locale.
    bool isPlainModelName(std::string_view name)
    {
        // These need their own test: all_of is true for an empty name, and both dot names consist
        // of accepted characters although they mean a directory.
        if (name.empty() || name == "." || name == "..")
            return false;
        return std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
                || c == '-';
        });
    }

    // Without a download base, files go under the application data folder.
    Platform::Hub::HubClient repositoryClient(const std::optional<fs::path>& downloadBase,
        const std::optional<std::string>& token, const std::optional<std::string>& endpoint)
    {
        return Platform::Hub::HubClient(
            downloadBase.value_or(Platform::Foundation::Paths::applicationData()), token, endpoint);
    }

    std::string quotedName(const std::string& text) { return "\"" + text + "\""; }

    // First path components of the listed names; names whose folder is not a plain name are dropped.
    std::set<std::string> listedModelFolders(
        const Platform::Hub::HubClient& client, const std::string& repo, const std::string& pattern)
    {
        Logging::debug("Searching for models matching " + quotedName(pattern) + " in " + repo);
        std::set<std::string> folders;
        // The listing names files, so a folder appears once per matching file and the set reduces
        // it to one entry: "openai_whisper-base/config.json" gives "openai_whisper-base". Files at
        // the top level have no folder and are skipped.
        for (const auto& file : client.listFiles(repo, { pattern })) {
            const auto slash = file.path.find('/');
            if (slash == std::string::npos)
                continue;
            auto folder = file.path.substr(0, slash);
            if (!isPlainModelName(folder)) {
                Logging::debug("Ignoring model folder with an unexpected name in " + repo);
                continue;
            }
            folders.insert(std::move(folder));
        }
        return folders;
    }

    std::string readRepositoryFile(const fs::path& file)
    {
        // The size is checked before anything is read into memory. file_size() throws for a
        // missing file, and like the errors below that ends in the fallback table of
        // fetchModelSupportConfig().
        if (fs::file_size(file) > repositoryConfigByteLimit)
            throw std::runtime_error("The configuration file " + file.string() + " is too large.");
        std::ifstream stream(file, std::ios::binary);
        if (!stream)
            throw std::runtime_error("The configuration file " + file.string() + " cannot be read.");
        std::ostringstream content;
        content << stream.rdbuf();
        return content.str();
    }

} // namespace

fs::path Ventriq::downloadModel(const std::string& variant, const std::optional<fs::path>& downloadBase,
    bool /*useBackgroundSession*/, const std::string& repo, const std::optional<std::string>& token,
    const std::optional<std::string>& endpoint, const DownloadProgressCallback& progressCallback)
{
    try {
        const auto client = repositoryClient(downloadBase, token, endpoint);
        auto pattern = "*" + variant + "/*";
        std::set<std::string> folders;
        // A name with glob or path characters could select any folder; it matches none.
        if (isPlainModelName(variant))
            folders = listedModelFolders(client, repo, pattern);
        if (folders.size() != 1) {
            if (folders.size() > 1)
                Logging::debug("Multiple models found matching " + quotedName(pattern));
            // The pattern is replaced, not just tried, because the error text and the download
            // below must use the one that gave the final match.
            pattern = "*openai*" + variant + "/*";
            folders.clear();
            if (isPlainModelName(variant))
                folders = listedModelFolders(client, repo, pattern);
            if (folders.size() != 1) {
                auto error = WhisperError::modelsUnavailable(std::string(folders.empty() ? "No" : "Multiple")
                    + " models found matching " + quotedName(pattern) + " in " + repo);
                Logging::debug(error.what());
                throw error;
            }
        }
        const auto& folder = *folders.begin();
        Logging::debug("Downloading model " + folder + "...");
        // The lambda captures by reference, which holds because the snapshot call returns its path
        // only once it is done. The pattern has matched a single accepted folder by now.
        const auto local = client.snapshot(repo, { pattern }, [&](const Platform::Hub::HubProgress& progress) {
            Logging::debug("Download progress: " + std::to_string(progress.completedBytes) + " of "
                + std::to_string(progress.totalBytes) + " bytes");
            if (progressCallback)
                progressCallback(progress);
        });
        // The snapshot gives the local root of the repository, so the variant folder is appended
        // to it.
        return local / folder;
    } catch (const WhisperError&) {
        // Handled apart from other errors because the failed search has already logged its own
        // message; the handler below would log it a second time.
        throw;
    } catch (const std::exception& error) {
        Logging::debug(std::string("Model download failed: ") + error.what());
        // A bare throw passes on the original exception with its type intact.
        throw;
    }
}

// Standard exceptions do not leave this function: a failed listing, download, size check or parse
// is logged and answered with the fallback table. Callers therefore get a usable table but cannot
// tell from it whether the repository was reached.
ModelSupportConfig Ventriq::fetchModelSupportConfig(const std::string& repo,
    const std::optional<fs::path>& downloadBase, const std::optional<std::string>& token,
    const std::string& configFileName, const std::string& endpoint)
{
    try {
        const auto client = repositoryClient(downloadBase, token, endpoint);
        Logging::debug("Searching for config file matching " + quotedName(configFileName) + " in " + repo);
        std::vector<std::string> names;
        for (const auto& file : client.listFiles(repo, { configFileName }))
            names.push_back(file.path);
        // A repository without the file is a normal case, logged as information and not as an
        // error.
        if (names.empty()) {
            Logging::info(
                "No config files found matching " + quotedName(configFileName) + " in " + repo + ", using fallback");
            return fallbackModelSupportConfig();
        }
        // With several matches the first in listing order is used, and the log names all of them
        // so that the choice can be traced.
        if (names.size() > 1) {
            std::string list;
            for (const auto& name : names)
                list += (list.empty() ? "" : ", ") + quotedName(name);
            Logging::info("Multiple config files found (" + std::to_string(names.size()) + "): [" + list
                + "]. Using first matching file: " + names.front());
        }
        // Asks for the chosen file by its full listed path, so other matches are not requested,
        // and reads it from that same path under the snapshot folder.
        const auto folder = client.snapshot(repo, { names.front() });
        return ModelSupportConfig::fromJson(Json::parse(readRepositoryFile(folder / names.front())));
    } catch (const std::exception& error) {
        Logging::error(std::string("Fetch model support config failed with error: ") + error.what());
        return fallbackModelSupportConfig();
    }
}

// The table covers many machines; the hardware identifier selects the entry for this one. Fetch
// failures are already replaced by the fallback table, so they do not surface here.
ModelSupport Ventriq::remoteModelSupport(const std::string& repo, const std::optional<fs::path>& downloadBase,
    const std::optional<std::string>& token, const std::string& configFileName, const std::string& endpoint)
{
    return fetchModelSupportConfig(repo, downloadBase, token, configFileName, endpoint)
        .modelSupport(hardwareModelIdentifier());
}

// Uses the fallback table directly and makes no request to the repository here.
ModelSupport Ventriq::builtInModelSupport()
{
    Logging::debug("Running on " + hardwareModelIdentifier());
    return fallbackModelSupportConfig().modelSupport(hardwareModelIdentifier());
}

std::vector<std::string> Ventriq::fetchAvailableModels(const std::string& repo,
    const std::vector<std::string>& matching, const std::optional<fs::path>& downloadBase,
    const std::optional<std::string>& token, const std::string& configFileName, const std::string& endpoint)
{
    // Takes a copy of the list, since the support object it comes from is a temporary that ends
    // with this statement.
    const auto supported = remoteModelSupport(repo, downloadBase, token, configFileName, endpoint).supported;
    // The set removes names that more than one pattern matched: "*base*" and "*whisper*" both
    // match "openai_whisper-base", which is listed once. Its alphabetical order is then replaced
    // by the order by size. With no patterns the result is empty.
    std::set<std::string> found;
    for (const auto& pattern : matching) {
        for (auto& name : filterNames(pattern, supported))
            found.insert(std::move(name));
    }
    return orderModelNamesBySize(std::vector<std::string>(found.begin(), found.end()));
}

std::string Ventriq::deviceIdentifier() { return hardwareModelIdentifier(); }

// Decides in a fixed order: an explicit folder, then the current one if downloading is off, and
// only then the repository. The first two cases touch neither the network nor the disk.
std::optional<fs::path> Ventriq::resolveModelFolder(std::optional<fs::path> current,
    const std::optional<std::string>& model, const std::optional<fs::path>& downloadBase,
    const std::optional<std::string>& modelRepo, const std::optional<std::string>& modelToken,
    const std::optional<std::string>& modelFolder, bool download, const std::string& configFileName,
    const std::string& endpoint, bool useBackgroundSession)
{
    // Wins even when download is set, and the path is returned without a check that it exists.
    if (modelFolder)
        return fs::path(*modelFolder);
    // The current folder may itself be absent, so the caller has to handle an empty result.
    if (!download)
        return current;
    const auto repo = modelRepo.value_or(std::string(Constants::defaultModelRepository));
    try {
        auto name = model;
        // Only a missing name costs a table lookup. The default for this machine is then used, and
        // it comes from the fallback table if the repository's own cannot be read.
        if (!name) {
            name = fetchModelSupportConfig(repo, downloadBase, modelToken, configFileName, endpoint)
                       .modelSupport(hardwareModelIdentifier())
                       .defaultModel;
        }
        return downloadModel(*name, downloadBase, useBackgroundSession, repo, modelToken, endpoint);
    } catch (const std::exception& error) {
        // Every standard exception from the lookup or the download, including a network failure,
        // leaves here as the same kind of error. The original text is appended after "Error: ",
        // which is the only place where the actual cause remains.
        throw WhisperError::modelsUnavailable(
            std::string("Model not found. Please check the model or repo name and try again.\nError: ") + error.what());
    }
}

} // namespace Ventriq
