// A first dictation through the whole controller: batch engine, no voice-activity model.
#include "Support/DictationTestRig.h"
#include "Support/ChunkingTestSupport.h"

using namespace Tavrin::Testing;

TEST(MacRecordingCoordinatorSmoke, batchDictationWithoutModelIsPastedAndSaved)
{
    DictationRig rig;
    auto engine = std::make_shared<Tavrin::Testing::FakeBatchEngine>();
    MacRecordingCoordinator& coordinator = rig.start(engine);
    rig.startDictation();
    EXPECT_EQ(coordinator.state(), State::recording());
    rig.deliver(constantBuffers(1.0));
    rig.stop();
    EXPECT_EQ(coordinator.state(), State::processing());
    EXPECT_TRUE(rig.pumpUntil([&] { return coordinator.resultStreamFinished(); }));
    EXPECT_EQ(engine->calls.size(), 1u);
    rig.advance(2.0);
    EXPECT_EQ(coordinator.state(), State::done("u1"));
    EXPECT_EQ(rig.pasteboard.string(), std::optional<std::string>("u1"));
    EXPECT_EQ(rig.store->allNewestFirst().size(), 1u);
}
