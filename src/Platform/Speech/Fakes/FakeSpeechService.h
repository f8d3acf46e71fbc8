// FakeSpeechService.h - a scripted SpeechService for tests: locales, asset states, installations and
// analysers as the test sets them, and a record of every call.
//
// Main thread. Completions are posted to the loop (never run inside the call), as in the real backend.
#pragma once

#include "Platform/Speech/Fakes/FakeSpeechAnalyzer.h"
#include "Platform/Speech/SpeechService.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Platform::Speech {

class FakeSpeechService final : public SpeechService {
public:
    // How the inventory answers for one locale. Absent locales are unsupported with no request.
    struct Installation {
        AssetStatus status = AssetStatus::unsupported;
        bool offersRequest = false; // assetInstallationRequest() returns a request
        std::exception_ptr requestError; // assetInstallationRequest() fails
        std::exception_ptr installError; // downloadAndInstall() fails
    };

    explicit FakeSpeechService(Platform::Async::MainLoop& loop);
    ~FakeSpeechService() override;

    void setSupportedLocales(std::vector<std::string> locales) { m_locales = std::move(locales); }
    void setInstallation(const std::string& locale, Installation installation);
    // Applied to every analyser made from now on.
    void setAnalyzerScript(std::function<void(FakeSpeechAnalyzer::Probe&)> script) { m_script = std::move(script); }

    // "supportedLocales", "assetStatus en_US", "installationRequest en_US", "downloadAndInstall en_US",
    // "makeAnalyzer en_US", in call order.
    const std::vector<std::string>& calls() const { return m_calls; }
    // One probe per analyser made, in order.
    const std::vector<std::shared_ptr<FakeSpeechAnalyzer::Probe>>& analyzers() const { return m_analyzers; }

    void supportedLocales(std::function<void(std::vector<std::string>)> completion) override;
    void assetStatus(const TranscriberOptions& options, std::function<void(AssetStatus)> completion) override;
    void assetInstallationRequest(const TranscriberOptions& options, InstallationRequestCompletion completion) override;
    std::unique_ptr<SpeechAnalyzer> makeAnalyzer(const TranscriberOptions& options) override;

private:
    class Request;
    Installation installation(const std::string& locale) const;

    Platform::Async::MainLoop& m_loop;
    std::vector<std::string> m_locales;
    std::map<std::string, Installation> m_installations;
    std::function<void(FakeSpeechAnalyzer::Probe&)> m_script;
    std::vector<std::string> m_calls;
    std::vector<std::shared_ptr<FakeSpeechAnalyzer::Probe>> m_analyzers;
    // Lets posted completions see whether the service is gone.
    std::shared_ptr<bool> m_alive;
};

} // namespace Platform::Speech
