// SpeechService.h - the on-device speech framework: its locales, its speech-data inventory and its
// analysers.
//
// Implementations: PocketSphinxSpeechService (Linux) and FakeSpeechService (tests). Every member is
// called on the main thread; completions run later on the service's main loop, never inside the
// call. Analysers made by a service must be destroyed before it.
#pragma once

#include "Platform/Speech/AssetInstallationRequest.h"
#include "Platform/Speech/AssetStatus.h"
#include "Platform/Speech/SpeechAnalyzer.h"
#include "Platform/Speech/TranscriberOptions.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Platform::Speech {

class SpeechService {
public:
    virtual ~SpeechService() = default;

    // The locale identifiers ("en_US") a transcriber can be made for, in the service's order.
    virtual void supportedLocales(std::function<void(std::vector<std::string>)> completion) = 0;

    // The state of the speech data a transcriber with `options` needs.
    virtual void assetStatus(const TranscriberOptions& options, std::function<void(AssetStatus)> completion) = 0;

    // A request that installs that data: null when nothing needs installing. Fails (exception in the
    // completion, request null) when the data cannot be installed.
    using InstallationRequestCompletion
        = std::function<void(std::unique_ptr<AssetInstallationRequest>, std::exception_ptr)>;
    virtual void assetInstallationRequest(const TranscriberOptions& options, InstallationRequestCompletion completion)
        = 0;

    // A new analyser with one transcriber made from `options`. Never fails here: an unusable locale
    // shows as no audio format or as a failed start.
    virtual std::unique_ptr<SpeechAnalyzer> makeAnalyzer(const TranscriberOptions& options) = 0;
};

} // namespace Platform::Speech
