/*
 * Answers locale and speech-data queries by scanning the model root on background threads, and
 * makes analysers that share one model pool. Each query task captures the loop and copies of what
 * it needs, not the service itself, and posts its answer to the loop.
 */
#include "Platform/Speech/PocketSphinxSpeechService.h"

#include "Platform/Async/MainLoop.h"
#include "Platform/Speech/InstalledSpeechModel.h"
#include "Platform/Speech/PocketSphinxAnalyzer.h"
#include "Platform/Speech/PocketSphinxModelPool.h"
#include "Platform/Speech/SpeechError.h"

namespace Platform::Speech {

PocketSphinxSpeechService::PocketSphinxSpeechService(Platform::Async::MainLoop& loop, std::filesystem::path modelRoot)
    : m_loop(loop)
    , m_modelRoot(std::move(modelRoot))
    , m_models(PocketSphinxModelPool::create())
{
}

// Waits in the destructor body, while the pool and the other members still exist for threads that
// are finishing.
PocketSphinxSpeechService::~PocketSphinxSpeechService() { m_threads.waitForAll(); }

void PocketSphinxSpeechService::supportedLocales(std::function<void(std::vector<std::string>)> completion)
{
    // The lambda is mutable so that the captured completion can be moved on to the main loop
    // instead of copied.
    m_threads.run([&loop = m_loop, root = m_modelRoot, completion = std::move(completion)]() mutable {
        std::vector<std::string> locales;
        for (const InstalledSpeechModel& model : scanInstalledSpeechModels(root))
            locales.push_back(model.locale);
        loop.post([locales = std::move(locales), completion = std::move(completion)] { completion(locales); });
    });
}

void PocketSphinxSpeechService::assetStatus(
    const TranscriberOptions& options, std::function<void(AssetStatus)> completion)
{
    // The task can outlive the caller's options, so it takes a copy of the locale.
    m_threads.run(
        [&loop = m_loop, root = m_modelRoot, locale = options.locale, completion = std::move(completion)]() mutable {
            const AssetStatus status
                = findInstalledSpeechModel(root, locale) ? AssetStatus::installed : AssetStatus::unsupported;
            loop.post([status, completion = std::move(completion)] { completion(status); });
        });
}

void PocketSphinxSpeechService::assetInstallationRequest(
    const TranscriberOptions& options, InstallationRequestCompletion completion)
{
    m_threads.run(
        [&loop = m_loop, root = m_modelRoot, locale = options.locale, completion = std::move(completion)]() mutable {
            // The request is null either way and the error tells the cases apart: an installed
            // locale gives (null, null), another one (null, unsupportedLocale).
            std::exception_ptr error;
            if (!findInstalledSpeechModel(root, locale)) {
                error = std::make_exception_ptr(SpeechError(SpeechError::Kind::unsupportedLocale,
                    "Speech data for " + locale + " is not available on this computer."));
            }
            // Installed data needs no request; other data would be a system package, beyond the application.
            loop.post([error = std::move(error), completion = std::move(completion)] { completion(nullptr, error); });
        });
}

// Looks up no model here. The analyser shares ownership of the pool but holds plain references to
// the loop and m_threads, so it must not outlive them.
std::unique_ptr<SpeechAnalyzer> PocketSphinxSpeechService::makeAnalyzer(const TranscriberOptions& options)
{
    return std::make_unique<PocketSphinxAnalyzer>(m_loop, m_threads, m_models, m_modelRoot, options);
}

std::size_t PocketSphinxSpeechService::modelLoads() const { return m_models->loads(); }

// A decoder on loan is not touched now; it is freed when it comes back, unless the same model has
// been acquired again by then.
void PocketSphinxSpeechService::releaseResidentModel() { m_models->release(); }

} // namespace Platform::Speech
