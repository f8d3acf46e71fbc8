// PocketSphinxSpeechService.h - the Linux speech framework: pocketsphinx over the models installed
// under a model root (Debian's pocketsphinx-en-us by default).
//
// Supported locales are exactly the installed ones, all with status "installed"; speech data for any
// other locale cannot be installed by the application, so it is "unsupported" and an installation
// request for it fails with SpeechError(unsupportedLocale). File-system scans, model loading and
// decoding run on background threads; completions are posted to the main loop, which must outlive
// the service. The last used language's model stays loaded between dictations (PocketSphinxModelPool).
// The destructor waits for background threads still running (at shutdown).
#pragma once

#include "Platform/Speech/BackgroundThreads.h"
#include "Platform/Speech/SpeechService.h"

#include <cstddef>
#include <filesystem>
#include <memory>

namespace Platform::Async {
class MainLoop;
}

namespace Platform::Speech {

class PocketSphinxModelPool;

class PocketSphinxSpeechService final : public SpeechService {
public:
    PocketSphinxSpeechService(Platform::Async::MainLoop& loop, std::filesystem::path modelRoot);
    ~PocketSphinxSpeechService() override;

    void supportedLocales(std::function<void(std::vector<std::string>)> completion) override;
    void assetStatus(const TranscriberOptions& options, std::function<void(AssetStatus)> completion) override;
    void assetInstallationRequest(const TranscriberOptions& options, InstallationRequestCompletion completion) override;
    std::unique_ptr<SpeechAnalyzer> makeAnalyzer(const TranscriberOptions& options) override;

    const std::filesystem::path& modelRoot() const { return m_modelRoot; }
    // How many times a model was loaded from disk since the service was made.
    std::size_t modelLoads() const;
    // Frees the model kept loaded between dictations (it is loaded again when next needed).
    void releaseResidentModel();

private:
    Platform::Async::MainLoop& m_loop;
    std::filesystem::path m_modelRoot;
    std::shared_ptr<PocketSphinxModelPool> m_models;
    BackgroundThreads m_threads;
};

} // namespace Platform::Speech
