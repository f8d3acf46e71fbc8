// The voice-activity model that ships with the application: seeded into the speech-model cache and loaded
// from there without a word to the model hub; only a machine without the bundled copy asks the hub.
#include "TavrinMac/App/SileroModelSeed.h"

#include "Support/AsyncTestSupport.h"
#include "Platform/Async/ManualLoop.h"
#include "Platform/Async/ManualWorkQueue.h"
#include "SpeechVAD/VAD/SileroVADModel.h"
#include "Support/LoopbackHub.h"
#include "Support/ScopedModelCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

struct LoaderRun {
    std::shared_ptr<SpeechVAD::SileroVADModel> model;
    bool failed = false;
};

// Runs one call of the seeded loader: its disk work on this thread, its continuation on the loop.
LoaderRun runLoader(const fs::path& weights, const std::string& endpoint)
{
    Platform::Async::ManualLoop loop;
    Platform::Async::ManualWorkQueue queue;
    TavrinMac::EngineManager::VADModelLoader loader
        = TavrinMac::SileroModelSeed::seededLoader(queue, weights, endpoint);
    auto call = Tavrin::Testing::startCapturing(loop, loader());
    for (int step = 0; step < 100 && !call.outcome->done; ++step) {
        loop.runUntilIdle();
        queue.runAll();
    }
    EXPECT_TRUE(call.outcome->done);
    LoaderRun run;
    run.failed = static_cast<bool>(call.outcome->error);
    if (call.outcome->value)
        run.model = *call.outcome->value;
    return run;
}

} // namespace

TEST(SileroModelSeed, theBundledModelLoadsWithoutAskingTheModelHub)
{
    Tavrin::Testing::ScopedModelCache cache;
    Tavrin::Testing::LoopbackHub hub;
    const std::string listing = Tavrin::Testing::LoopbackHub::listingPath(
        SpeechVAD::SileroVADModel::defaultModelId(SpeechVAD::SileroVADEngine::coreml));
    const fs::path bundled = fs::path(TAVRIN_SOURCE_DIR) / "resources/models/silero-vad-v5/model.safetensors";

    // First start: seeded from the bundled copy; later starts find it seeded.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        const LoaderRun run = runLoader(bundled, hub.endpoint());
        ASSERT_FALSE(run.failed);
        ASSERT_TRUE(run.model);
        EXPECT_EQ(run.model->engine(), SpeechVAD::SileroVADEngine::coreml);
        EXPECT_EQ(hub.hits(listing), 0) << "nothing about the machine reaches the hub";
    }

    // Without the bundled copy and an empty cache, the hub is the only source left.
    Tavrin::Testing::ScopedModelCache empty;
    const LoaderRun fetched = runLoader(bundled.parent_path() / "missing.safetensors", hub.endpoint());
    EXPECT_TRUE(fetched.failed) << "the test hub does not have the model";
    EXPECT_EQ(hub.hits(listing), 1);
}
