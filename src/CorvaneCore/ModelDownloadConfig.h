// ModelDownloadConfig.h - which model-hub repository a ModelDownloader fetches from, and where files go.
//
// A plain value: it has no defaults of its own and checks nothing; its creator gives every value.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace CorvaneCore {

struct ModelDownloadConfig {
    // Folder under which the hub client keeps downloaded repositories; none: the client's own default.
    std::optional<std::filesystem::path> downloadBase;
    // Repository id on the model hub, "owner/name".
    std::string modelRepo;
    // Access token for the model hub; sent only to the endpoint's origin, never logged.
    std::optional<std::string> modelToken;
    // A local folder that already holds models; searched before any cache or download.
    std::optional<std::string> modelFolder;
    // Kept for callers that set it; the hub client has no background transfers on this platform.
    bool useBackgroundSession = false;
    // Base address of the model hub (https, or http to a loopback address).
    std::string endpoint;
    // Branch, tag or commit of the repository.
    std::string revision;
};

} // namespace CorvaneCore
