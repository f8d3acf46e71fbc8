// EngineFactory.h - how the engine manager gets new engine instances; the only place engines are made.
//
// The manager asks for the system engine once at start-up and for a new model engine before each
// download or start-up load. Tests give the manager a factory that builds the adapters over stand-in
// recognisers. Main thread.
#pragma once

#include "TavrinMac/Engines/ParakeetTDTEngine.h"
#include "TavrinMac/Engines/SpeechEngine.h"
#include "TavrinMac/Engines/VentriqEngine.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace TavrinMac {

class EngineFactory {
public:
    virtual ~EngineFactory() = default;

    // The system speech engine (id appleSpeechAnalyzer, streaming); null when there is none.
    virtual std::shared_ptr<SpeechEngine> makeAppleSpeechAnalyzerEngine() = 0;
    // A new Whisper engine without a loaded facade.
    virtual std::shared_ptr<VentriqEngine> makeVentriqEngine() = 0;
    // A new Parakeet engine without a loaded recogniser.
    virtual std::shared_ptr<ParakeetTDTEngine> makeParakeetTDTEngine() = 0;
};

// The application's factory: the real adapters, and the system engine made by `makeSystemEngine`.
class DefaultEngineFactory final : public EngineFactory {
public:
    // `loop` and `recognitionQueue` must outlive every engine made; `makeSystemEngine` may be empty.
    // `hubEndpoint` replaces the public model hub for the Parakeet download.
    DefaultEngineFactory(Platform::Async::MainLoop& loop, Platform::Async::WorkQueue& recognitionQueue,
        std::shared_ptr<VentriqModelStore> ventriqModels,
        std::function<std::shared_ptr<SpeechEngine>()> makeSystemEngine,
        std::optional<std::string> hubEndpoint = std::nullopt);

    std::shared_ptr<SpeechEngine> makeAppleSpeechAnalyzerEngine() override;
    std::shared_ptr<VentriqEngine> makeVentriqEngine() override;
    std::shared_ptr<ParakeetTDTEngine> makeParakeetTDTEngine() override;

private:
    Platform::Async::MainLoop& m_loop;
    Platform::Async::WorkQueue& m_recognitionQueue;
    std::shared_ptr<VentriqModelStore> m_ventriqModels;
    std::function<std::shared_ptr<SpeechEngine>()> m_makeSystemEngine;
    std::optional<std::string> m_hubEndpoint;
};

} // namespace TavrinMac
