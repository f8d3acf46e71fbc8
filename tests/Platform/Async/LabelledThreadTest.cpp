// LabelledThreadTest.cpp - owned labelled threads join on destruction; one-shot threads carry their label.
#include "Platform/Async/LabelledThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>

using namespace Platform::Async;

TEST(LabelledThread, ownerJoinsOnDestructionAndOnMoveAssignment)
{
    std::atomic<bool> firstDone { false };
    std::atomic<bool> secondDone { false };
    {
        LabelledThread thread("org.tavrin.test.first", [&] { firstDone = true; });
        EXPECT_TRUE(thread.joinable());
        EXPECT_EQ(thread.label(), "org.tavrin.test.first");
        thread = LabelledThread("org.tavrin.test.second", [&] { secondDone = true; });
        EXPECT_TRUE(firstDone.load()); // joined before being replaced
        EXPECT_EQ(thread.label(), "org.tavrin.test.second");
    }
    EXPECT_TRUE(secondDone.load());

    LabelledThread joined("org.tavrin.test.join", [] {});
    joined.join();
    EXPECT_FALSE(joined.joinable());
    joined.join(); // nothing to do
}

TEST(LabelledThread, oneShotThreadRunsWithItsLabelWithoutBeingJoined)
{
    auto label = std::make_shared<std::promise<std::string>>(); // shared: the thread may outlive the test
    auto seen = label->get_future();
    runOnOneShotThread("org.tavrin.test.oneshot", [label] { label->set_value(currentThreadLabel()); });
    EXPECT_EQ(seen.get(), "org.tavrin.test.oneshot");
}
