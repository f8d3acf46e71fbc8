// HuggingFaceDownloader.h - where a speech model lives in the cache, and fetching its files from the hub.
//
// Stateless; every operation may run on any thread. downloadWeights() blocks on the network and the
// disk, so callers run it off the main thread (a worker) and hop back with the result.
//
// Cache layout: <root>/<package folder>/ then either the flat folder <sanitised id> (only when it
// already holds a .safetensors file) or models/<owner>/<name>. The root is $HALVO_CACHE_DIR, else
// $HALVO_ASR_CACHE_DIR (each only when not blank), else the user's cache folder.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace AudioCommon::HuggingFaceDownloader {

// Receives the completed fraction (0 to 1) on the transfer thread.
using ProgressHandler = std::function<void(double fraction)>;

// <root>/<folderName>, as described above. Never fails.
std::filesystem::path cacheRoot(const std::string& folderName);

// The model folder of a repository for a package folder name (every caller passes "halvo-speech").
// Creates the client folder when the flat one is not used. Throws std::filesystem::filesystem_error when
// it cannot be created and DownloadError::invalidRemoteFileName for an id that would leave the cache.
std::filesystem::path getCacheDirectory(const std::string& modelId, const std::string& cacheDirName);

// Downloads "config.json", the weights ("*.safetensors" and "model.safetensors.index.json" unless an
// extra entry names a .safetensors file) and the extra patterns into `to`, the folder returned by
// getCacheDirectory(), from which the model is then loaded. Files already complete are kept. Works
// offline: when the file list cannot be fetched (not cancelled) but every pattern already matches a file
// in `to` (the weights index aside, unless named: only sharded weights have one), logs a warning,
// reports 1 and returns. Throws DownloadError: invalidRemoteFileName
// for a listing entry that could leave the folder (nothing is written then), failedToDownload otherwise.
// A failed download removes the folders it left empty; complete files and partial transfers stay for
// the next attempt to resume.
// Requests carry the user's access token (HubToken) when there is one, to the endpoint's own address
// only; a gated repository that refuses the request (401, 403) ends in failedToDownload saying what to do:
// accept the model's conditions on its page, create a read token and put it where HubToken looks.
// `endpoint` replaces the public hub (tests use a local one).
void downloadWeights(const std::string& modelId, const std::filesystem::path& to,
    const std::vector<std::string>& additionalFiles = {}, const ProgressHandler& progressHandler = {},
    const std::stop_token& cancellation = {}, const std::optional<std::string>& endpoint = std::nullopt);

// The repository id made safe as one folder name ("owner/Model v2" gives "owner_Model_v2").
std::string sanitizedFolderName(const std::string& modelId);

// True when the folder directly holds an entry with the extension "safetensors"; a folder that cannot
// be listed counts as empty (and leaves a debug record).
bool hasSafetensors(const std::filesystem::path& folder);

// Returns the name when it is a plain file name ([A-Za-z0-9._-]+, no leading ".", no ".."); throws
// DownloadError::invalidRemoteFileName otherwise.
std::string validateRemoteFileName(const std::string& name);

// folder / name when that names a file strictly inside the folder; throws DownloadError::invalidRemoteFileName
// otherwise.
std::filesystem::path safeDestination(const std::string& name, const std::filesystem::path& folder);

} // namespace AudioCommon::HuggingFaceDownloader
