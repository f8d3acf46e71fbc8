// AudioOperationTest.cpp - audio operations run on their own labelled threads.
#include "Platform/Audio/AudioOperation.h"

#include "Platform/Async/LabelledThread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <future>
#include <memory>
#include <thread>

using namespace Platform::Audio;

TEST(AudioOperation, labelsAreTheIdentifierFollowedByTheOperation)
{
    const std::pair<AudioOperation, const char*> cases[] = {
        { AudioOperation::start, "app.id.audio.start" },
        { AudioOperation::stop, "app.id.audio.stop" },
        { AudioOperation::teardown, "app.id.audio.teardown" },
        { AudioOperation::restart, "app.id.audio.restart" },
        { AudioOperation::discard, "app.id.audio.discard" },
    };
    // The label is the identifier, then ".audio.", then the operation's name. Thread labels are
    // built from the same parts, as the next test relies on.
    for (const auto& [operation, label] : cases)
        EXPECT_EQ(audioOperationLabel("app.id", operation), label);
}

TEST(AudioOperation, runsOnANewThreadThatKnowsItsFullLabel)
{
    struct Seen {
        bool otherThread;
        std::string label;
        std::string osName;
    };
    // Shared: the detached thread may still be inside set_value() when the test goes on.
    auto seen = std::make_shared<std::promise<Seen>>();
    auto future = seen->get_future();
    const auto caller = std::this_thread::get_id();
    runAudioOperation("org.tavrin.Tavrin", AudioOperation::restart, [seen, caller] {
        // Linux limits a thread name to 15 characters and a terminating zero, hence the 16 bytes.
        // The full label has 31 characters, so the system cannot hold it and the expected name
        // comes from osThreadName().
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        seen->set_value({ std::this_thread::get_id() != caller, Platform::Async::currentThreadLabel(), name });
    });
    // Blocks until the operation has stored its result, and so also orders its writes before the
    // checks below.
    const Seen result = future.get();
    EXPECT_TRUE(result.otherThread);
    EXPECT_EQ(result.label, "org.tavrin.Tavrin.audio.restart");
    EXPECT_EQ(result.osName, Platform::Async::osThreadName("org.tavrin.Tavrin.audio.restart"));
}
