// EngineManagerRig.h - an EngineManager over in-memory preferences, scripted machine facts, the test
// engine factory and a manual loop and work queue.
#pragma once

#include "Support/EngineTestDoubles.h"
#include "Support/AsyncTestSupport.h"
#include "Platform/Foundation/MemoryPreferences.h"
#include "Platform/Foundation/Fakes/ScriptedSystemInfo.h"
#include "TavrinMac/Engines/EngineManager.h"

#include <stdexcept>

namespace Tavrin::Testing {

// What an engine manager meets: a manual loop and work queue, in-memory preferences, 16 GB of memory,
// the system engine's presence and languages and the user's locale as the test sets them, and the fake
// Whisper model store.
struct EngineManagerSurroundings {
    Platform::Async::ManualLoop loop;
    Platform::Async::ManualWorkQueue queue;
    Platform::Foundation::MemoryPreferences preferences;
    Platform::Foundation::ScriptedSystemInfo systemInfo;
    bool systemSpeech = true;
    std::vector<std::string> systemLocales { "en_US", "en_GB", "de_DE" };
    std::string userLocale = "en_US";
    std::shared_ptr<FakeVentriqModelStore> store = std::make_shared<FakeVentriqModelStore>();

    EngineManagerSurroundings() { systemInfo.memoryBytes = 16'000'000'000; }

    // An engine manager over these, with its engines from `factory`.
    std::shared_ptr<TavrinMac::EngineManager> makeManager(
        std::shared_ptr<TavrinMac::EngineFactory> factory, TavrinMac::EngineManager::VADModelLoader loadVADModel)
    {
        return TavrinMac::EngineManager::create({
            .loop = loop,
            .preferences = preferences,
            .systemInfo = systemInfo,
            .diskQueue = queue,
            .factory = std::move(factory),
            .ventriqModels = store,
            .loadVADModel = std::move(loadVADModel),
            .systemSpeechAvailable = [this] { return systemSpeech; },
            .systemSpeechLocales
            = [this]() -> Platform::Async::Task<std::vector<std::string>> { co_return systemLocales; },
            .currentLocale = [this] { return Platform::Locale::Locale(userLocale); },
            .applicationSupport = "/nonexistent/tavrin-test/data",
        });
    }
};

struct EngineManagerRig : EngineManagerSurroundings {
    std::shared_ptr<TestEngineFactory> factory = std::make_shared<TestEngineFactory>(loop, queue, store);
    int vadLoads = 0;
    std::shared_ptr<TavrinMac::EngineManager> manager;
    std::vector<TavrinMac::EngineManager::Property> changes;

    // Marks engines as installed with their current models, as a finished download leaves them.
    void storeInstalled(std::vector<std::string> ids)
    {
        Platform::Foundation::PreferenceList list;
        Platform::Foundation::PreferenceMap models;
        for (const std::string& id : ids) {
            list.emplace_back(id);
            if (auto engine = TavrinMac::engineIDFromRawValue(id);
                engine && engine != TavrinMac::EngineID::appleSpeechAnalyzer)
                models.emplace(id, *TavrinMac::EngineManager::currentModelName(*engine));
        }
        preferences.setList("installedEngineIDs", list);
        preferences.setMap("installedEngineModels", models);
    }

    TavrinMac::EngineManager& start()
    {
        manager = makeManager(
            factory, [this]() -> Platform::Async::Task<std::shared_ptr<TavrinMac::EngineManager::VADModel>> {
                ++vadLoads;
                throw std::runtime_error("the model is not reachable");
                co_return nullptr;
            });
        manager->setOnChange([this](TavrinMac::EngineManager::Property property) { changes.push_back(property); });
        return *manager;
    }

    template <class T> auto run(Platform::Async::Task<T> task)
    {
        auto started = Tavrin::Testing::startCapturing(loop, std::move(task));
        settle(loop, queue);
        return started;
    }
};

template <class E> std::optional<E> errorAs(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const E& e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace Tavrin::Testing
