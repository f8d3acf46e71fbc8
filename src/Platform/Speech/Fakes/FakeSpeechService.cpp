/*
 * Answers speech service requests from tables set by the test. Each request is logged at once,
 * while its answer is posted and dropped if the service has gone by then. Installing through an
 * offered request changes the stored status, so a later status query sees the result. Analysers
 * are made directly, each with a probe the service also keeps.
 */
#include "Platform/Speech/Fakes/FakeSpeechService.h"

#include "Platform/Async/MainLoop.h"

namespace Platform::Speech {

// Installation offered for one locale. It refers back to the service, and holds the alive flag so
// that its posted step can tell whether the service still exists.
class FakeSpeechService::Request final : public AssetInstallationRequest {
public:
    Request(FakeSpeechService& service, std::string locale)
        : m_service(service)
        , m_locale(std::move(locale))
        , m_alive(service.m_alive)
    {
    }

    void downloadAndInstall(std::function<void(std::exception_ptr)> completion) override
    {
        m_service.m_calls.push_back("downloadAndInstall " + m_locale);
        m_service.m_loop.post(
            [service = &m_service, alive = m_alive, locale = m_locale, completion = std::move(completion)] {
                // Tested before the service pointer is used, since the service may have been
                // destroyed after the post.
                if (!*alive)
                    return;
                // Creates a default entry for an unknown locale. With no install error it becomes
                // installed; with one, the status stays as it was.
                Installation& entry = service->m_installations[locale];
                if (!entry.installError)
                    entry.status = AssetStatus::installed;
                completion(entry.installError);
            });
    }

private:
    FakeSpeechService& m_service;
    std::string m_locale;
    std::shared_ptr<bool> m_alive;
};

FakeSpeechService::FakeSpeechService(Platform::Async::MainLoop& loop)
    : m_loop(loop)
    , m_alive(std::make_shared<bool>(true))
{
}

FakeSpeechService::~FakeSpeechService() { *m_alive = false; }

void FakeSpeechService::setInstallation(const std::string& locale, Installation installation)
{
    m_installations[locale] = std::move(installation);
}

FakeSpeechService::Installation FakeSpeechService::installation(const std::string& locale) const
{
    auto found = m_installations.find(locale);
    return found == m_installations.end() ? Installation {} : found->second;
}

void FakeSpeechService::supportedLocales(std::function<void(std::vector<std::string>)> completion)
{
    m_calls.push_back("supportedLocales");
    // The locale list is copied at the time of the call, so changing it before the loop runs does
    // not alter this answer.
    m_loop.post([alive = m_alive, locales = m_locales, completion = std::move(completion)] {
        if (*alive)
            completion(locales);
    });
}

void FakeSpeechService::assetStatus(const TranscriberOptions& options, std::function<void(AssetStatus)> completion)
{
    m_calls.push_back("assetStatus " + options.locale);
    // Unlike the locale list, the status is looked up when the posted step runs, so a
    // setInstallation() made in between is seen.
    m_loop.post([this, alive = m_alive, locale = options.locale, completion = std::move(completion)] {
        if (*alive)
            completion(installation(locale).status);
    });
}

void FakeSpeechService::assetInstallationRequest(
    const TranscriberOptions& options, InstallationRequestCompletion completion)
{
    m_calls.push_back("installationRequest " + options.locale);
    m_loop.post([this, alive = m_alive, locale = options.locale, completion = std::move(completion)] {
        if (!*alive)
            return;
        const Installation entry = installation(locale);
        // An error wins over an offered request. With neither, both arguments are null, which
        // means nothing to install and no failure.
        if (entry.requestError)
            completion(nullptr, entry.requestError);
        else if (entry.offersRequest)
            completion(std::make_unique<Request>(*this, locale), nullptr);
        else
            completion(nullptr, nullptr);
    });
}

std::unique_ptr<SpeechAnalyzer> FakeSpeechService::makeAnalyzer(const TranscriberOptions& options)
{
    m_calls.push_back("makeAnalyzer " + options.locale);
    auto probe = std::make_shared<FakeSpeechAnalyzer::Probe>(m_loop);
    probe->options = options;
    // Runs after the options are stored and before the analyser exists, so a script can choose its
    // behaviour by locale.
    if (m_script)
        m_script(*probe);
    // Shared with the analyser, so the record stays readable after the analyser is destroyed.
    m_analyzers.push_back(probe);
    return std::make_unique<FakeSpeechAnalyzer>(m_loop, probe);
}

} // namespace Platform::Speech
