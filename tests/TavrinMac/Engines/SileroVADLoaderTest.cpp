// The engine manager's voice-activity model through the default Silero loader: the real compiled model
// from a seeded speech-model cache while the model hub is out of reach, and the attempts running out
// when nothing is cached.
#include "TavrinMac/Engines/SileroVADLoader.h"

#include "AudioCommon/Audio/AudioFileLoader.h"
#include "Platform/Async/ManualLoop.h"
#include "Platform/Async/ManualWorkQueue.h"
#include "Platform/Async/WorkerPool.h"
#include "Platform/Foundation/MemoryPreferences.h"
#include "Platform/Foundation/Fakes/ScriptedSystemInfo.h"
#include "Platform/Foundation/SystemInfo.h"
#include "SpeechVAD/VAD/SileroCompiledModel.h"
#include "SpeechVAD/VAD/SileroVADModel.h"

#include "Support/AsyncTestSupport.h"
#include "Support/LoopbackHub.h"
#include "Support/ScopedModelCache.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

using namespace TavrinMac;
using Platform::Async::ManualLoop;
namespace fs = std::filesystem;

namespace {

using TemporaryFolder = Tavrin::Testing::TemporaryFolder;

// The address of a loopback hub that has stopped: every request is refused at once.
std::string stoppedHubEndpoint()
{
    Tavrin::Testing::LoopbackHub hub;
    return hub.endpoint();
}

// An engine manager whose voice-activity loader is the Silero one, over a speech-model cache in a
// temporary folder and a model hub that is down.
class SileroVADLoaderRig : public testing::Test {
protected:
    // The default repository's folder as a finished download leaves it.
    void seedCache()
    {
        const fs::path folder
            = m_cache.modelFolder(SpeechVAD::SileroVADModel::defaultModelId(SpeechVAD::SileroVADEngine::coreml));
        fs::create_directories(folder);
        std::ofstream(folder / "config.json") << "{}";
        SpeechVAD::SileroCompiledModel::make(fs::path(TAVRIN_MODELS_DIR) / "silero-vad-v5/model.safetensors",
            folder / SpeechVAD::SileroCompiledModel::folderName);
    }

    std::shared_ptr<EngineManager> makeManager(Platform::Async::WorkQueue& pool)
    {
        auto manager = EngineManager::create({
            .loop = loop,
            .preferences = m_preferences,
            .systemInfo = m_systemInfo,
            .diskQueue = pool,
            .factory = nullptr,
            .ventriqModels = nullptr,
            .loadVADModel = makeSileroVADLoader(pool, stoppedHubEndpoint()),
            .systemSpeechAvailable = [] { return false; },
            .systemSpeechLocales = {},
            .currentLocale = [] { return Platform::Locale::Locale("en_US"); },
            .applicationSupport = m_cache.path() / "data",
        });
        manager->setOnChange([this](EngineManager::Property property) { changes.push_back(property); });
        return manager;
    }

    ManualLoop loop;
    std::vector<EngineManager::Property> changes;

private:
    Tavrin::Testing::ScopedModelCache m_cache;
    Platform::Foundation::MemoryPreferences m_preferences;
    Platform::Foundation::ScriptedSystemInfo m_systemInfo;
};

} // namespace

TEST_F(SileroVADLoaderRig, theRealModelLoadsFromTheSeededCacheOnWorkerThreads)
{
    seedCache();
    Platform::Async::WorkerPool pool(2, "vad-load");
    std::shared_ptr<EngineManager> manager = makeManager(pool);

    auto call = Tavrin::Testing::startCapturing(loop, manager->loadVADIfNeeded());
    // The fetch and the load finish on the pool's threads and resume on the loop: pump it until the
    // call returns, with a generous bound for slow (sanitizer) builds.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!call.outcome->done && std::chrono::steady_clock::now() < giveUp) {
        if (loop.runUntilIdle() == 0)
            std::this_thread::yield();
    }
    ASSERT_TRUE(call.outcome->done) << "the load did not finish";
    ASSERT_FALSE(call.outcome->error);

    const std::shared_ptr<SpeechVAD::SileroVADModel>& vad = manager->vad();
    ASSERT_TRUE(vad);
    EXPECT_EQ(vad->engine(), SpeechVAD::SileroVADEngine::coreml);
    EXPECT_FALSE(manager->vadLoadFailed());
    EXPECT_EQ(manager->vadRetryCount(), 0);
    EXPECT_NE(std::find(changes.begin(), changes.end(), EngineManager::Property::vad), changes.end());

    auto [speech, rate]
        = AudioCommon::AudioFileLoader::loadWAV(fs::path(TAVRIN_TEST_DATA_DIR) / "fixtures/vad/speech-16k.wav");
    ASSERT_EQ(rate, 16000);
    ASSERT_GE(speech.size(), 48000u + 512u);
    vad->resetState();
    EXPECT_GT(vad->processChunk(std::span(speech).subspan(48000, SpeechVAD::SileroVADModel::samplesPerChunk)), 0.5f);
    EXPECT_LT(vad->processChunk(std::vector<float>(SpeechVAD::SileroVADModel::samplesPerChunk, 0.0f)), 0.5f);

    // Loaded: a later call returns at once.
    auto again = Tavrin::Testing::startCapturing(loop, manager->loadVADIfNeeded());
    loop.runUntilIdle();
    EXPECT_TRUE(again.outcome->done);
    EXPECT_EQ(manager->vad(), vad);
}

TEST_F(SileroVADLoaderRig, withNothingCachedTheUnreachableHubUsesUpTheAttempts)
{
    Platform::Async::ManualWorkQueue queue;
    std::shared_ptr<EngineManager> manager = makeManager(queue);

    const Platform::Async::Duration start = loop.now();
    auto call = Tavrin::Testing::startCapturing(loop, manager->loadVADIfNeeded());
    // Work runs on this thread; the pauses between attempts pass in virtual time.
    for (int step = 0; step < 100 && !call.outcome->done; ++step) {
        std::size_t ran = loop.runUntilIdle();
        ran += queue.runAll();
        if (ran == 0)
            loop.advance(1.0);
    }
    ASSERT_TRUE(call.outcome->done);
    EXPECT_FALSE(manager->vad());
    EXPECT_TRUE(manager->vadLoadFailed());
    // A refused connection is a network failure: retried twice, then no more.
    EXPECT_EQ(manager->vadRetryCount(), 3);
    EXPECT_EQ(Platform::Async::toSeconds(call.outcome->finishedAt - start), 6.0) << "pauses of 2 and 4 seconds";
}
