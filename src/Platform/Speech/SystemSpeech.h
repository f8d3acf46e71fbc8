// SystemSpeech.h - whether this machine has an on-device speech recogniser, and the service for it.
//
// Available means: the pocketsphinx backend was built in and at least one language's model is
// installed under the model root. isAvailable() reads the file system (a few stat calls); any thread.
#pragma once

#include <filesystem>
#include <memory>

namespace Platform::Async {
class MainLoop;
}

namespace Platform::Speech {

class SpeechService;

class SystemSpeech {
public:
    // Where the distribution installs pocketsphinx models ("/usr/share/pocketsphinx/model").
    static std::filesystem::path defaultModelRoot();

    static bool isBackendBuilt();
    static bool isAvailable() { return isAvailable(defaultModelRoot()); }
    static bool isAvailable(const std::filesystem::path& modelRoot);

    // The system's speech service over `modelRoot`, posting to `loop` (which must outlive it); null
    // when the backend is not built.
    static std::unique_ptr<SpeechService> makeService(
        Platform::Async::MainLoop& loop, std::filesystem::path modelRoot = defaultModelRoot());
};

} // namespace Platform::Speech
