// CatalogTestSupport.h - the real EngineManager over in-memory preferences, the engine test doubles
// and a system engine whose language-data preparation the test holds open and decides.
#pragma once

#include "Platform/Async/OneShot.h"
#include "Platform/Foundation/MemoryPreferences.h"
#include "TavrinMac/Engines/EngineManager.h"
#include "Support/EngineManagerRig.h"
#include "Support/EngineTestDoubles.h"

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace Tavrin::Testing {

// The system engine: prepare() waits for `gate` when one is set, then fails with `failure` if set.
class ScriptedSystemEngine final : public TavrinMac::SpeechEngine {
public:
    std::optional<Platform::Async::OneShot<bool>> gate;
    std::exception_ptr failure;
    std::vector<std::string> preparedLocales;

    TavrinMac::EngineID id() const override { return TavrinMac::EngineID::appleSpeechAnalyzer; }
    TavrinMac::EngineTranscriptionMode mode() const override { return TavrinMac::EngineTranscriptionMode::streaming; }
    Platform::Async::Task<void> prepare(Platform::Locale::Locale locale) override
    {
        preparedLocales.push_back(locale.identifier());
        if (gate) {
            Platform::Async::OneShot<bool> waiting = *gate;
            co_await waiting;
        }
        if (failure)
            std::rethrow_exception(failure);
    }
};

// The test factory's model engines, with the scripted system engine.
class CatalogEngineFactory final : public TavrinMac::EngineFactory {
public:
    explicit CatalogEngineFactory(std::shared_ptr<TestEngineFactory> models)
        : models(std::move(models))
    {
    }
    std::shared_ptr<TavrinMac::SpeechEngine> makeAppleSpeechAnalyzerEngine() override { return system; }
    std::shared_ptr<TavrinMac::VentriqEngine> makeVentriqEngine() override { return models->makeVentriqEngine(); }
    std::shared_ptr<TavrinMac::ParakeetTDTEngine> makeParakeetTDTEngine() override
    {
        return models->makeParakeetTDTEngine();
    }

    std::shared_ptr<TestEngineFactory> models;
    std::shared_ptr<ScriptedSystemEngine> system = std::make_shared<ScriptedSystemEngine>();
};

struct CatalogRig : EngineManagerSurroundings {
    std::shared_ptr<TestEngineFactory> models = std::make_shared<TestEngineFactory>(loop, queue, store);
    std::shared_ptr<CatalogEngineFactory> factory = std::make_shared<CatalogEngineFactory>(models);
    std::shared_ptr<TavrinMac::EngineManager> manager;

    ~CatalogRig()
    {
        manager.reset();
        settle(loop, queue);
    }

    TavrinMac::EngineManager& start()
    {
        manager
            = makeManager(factory, []() -> Platform::Async::Task<std::shared_ptr<TavrinMac::EngineManager::VADModel>> {
                  throw std::runtime_error("no voice-activity model here");
                  co_return nullptr;
              });
        return *manager;
    }

    void settleAll() { settle(loop, queue); }
};

} // namespace Tavrin::Testing
