// VentriqModelStore.h - where the Whisper model variants live on disk, and how they get there.
//
// The Whisper adapter and the engine manager reach the model downloader only through this, so tests
// use a scripted store. Main thread.
#pragma once

#include "Platform/Async/Task.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace TavrinMac {

class VentriqModelStore {
public:
    virtual ~VentriqModelStore() = default;

    // Receives the share of the work done, 0 to 1, and whether the files are all there and the model is
    // being prepared (converted) for loading. Any thread.
    using Progress = std::function<void(double fraction, bool preparing)>;

    // Fetches and prepares `variant` in its local folder and returns that folder. Throws the download's
    // or the preparation's failure.
    virtual Platform::Async::Task<std::filesystem::path> download(std::string variant, Progress progress) = 0;

    // The local folder of an installed variant; nothing when it does not exist.
    virtual std::optional<std::filesystem::path> localFolder(const std::string& variant) const = 0;

    // Removes the variant's folder and any partial download. May block on disk: callers run it off
    // the main thread. Throws when removal fails.
    virtual void deleteModel(const std::string& variant) = 0;
};

} // namespace TavrinMac
