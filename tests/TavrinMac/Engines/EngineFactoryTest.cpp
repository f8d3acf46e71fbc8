#include "TavrinMac/Engines/EngineFactory.h"

#include "Support/AsyncTestSupport.h"
#include "Support/EngineTestDoubles.h"
#include "Support/LoopbackHub.h"
#include "Support/ScopedModelCache.h"

#include <gtest/gtest.h>

using namespace TavrinMac;
using namespace Tavrin::Testing;

TEST(DefaultEngineFactory, makesUnloadedModelEnginesAndTheSystemEngineThroughItsMaker)
{
    Platform::Async::ManualLoop loop;
    Platform::Async::ManualWorkQueue queue;
    auto store = std::make_shared<FakeVentriqModelStore>();
    auto system = std::make_shared<FakeSystemEngine>();
    DefaultEngineFactory factory(loop, queue, store, [system] { return system; });

    EXPECT_EQ(factory.makeAppleSpeechAnalyzerEngine(), system);
    auto ventriq = factory.makeVentriqEngine();
    auto parakeet = factory.makeParakeetTDTEngine();
    EXPECT_EQ(ventriq->id(), EngineID::ventriq);
    EXPECT_EQ(ventriq->mode(), EngineTranscriptionMode::batch);
    EXPECT_FALSE(ventriq->pipe());
    EXPECT_EQ(parakeet->id(), EngineID::parakeetTDT);
    EXPECT_EQ(parakeet->mode(), EngineTranscriptionMode::batch);
    EXPECT_FALSE(parakeet->model());
    EXPECT_NE(factory.makeParakeetTDTEngine(), parakeet);

    DefaultEngineFactory withoutSystem(loop, queue, store, {});
    EXPECT_FALSE(withoutSystem.makeAppleSpeechAnalyzerEngine());
}

TEST(DefaultEngineFactory, pointsTheParakeetDownloadAtTheHubItWasGiven)
{
    ScopedModelCache cache;
    LoopbackHub hub;
    Platform::Async::ManualLoop loop;
    Platform::Async::ManualWorkQueue queue;
    DefaultEngineFactory factory(loop, queue, std::make_shared<FakeVentriqModelStore>(), {}, hub.endpoint());

    // The loopback hub holds no such repository: the download fails there, which shows it was asked.
    auto engine = factory.makeParakeetTDTEngine();
    auto started = startCapturing(loop, engine->load({}));
    runToEnd(loop, queue, started);
    ASSERT_TRUE(started.outcome->done);
    EXPECT_TRUE(started.outcome->error);
    EXPECT_EQ(hub.hits(LoopbackHub::listingPath("nvidia/parakeet-tdt-0.6b-v3")), 1);
}
