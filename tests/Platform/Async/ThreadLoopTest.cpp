#include "Platform/Async/ThreadLoop.h"

#include "Platform/Async/LabelledThread.h"
#include "Platform/Async/SleepFor.h"
#include "Platform/Async/Task.h"
#include "Platform/Async/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>

#include <future>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

using namespace Platform::Async;

TEST(ThreadLoop, runsPostsInOrderAndTimersByDueTimeOnItsOwnThread)
{
    ThreadLoop loop;
    loop.start("org.tavrin.test.loop");
    std::mutex mutex;
    std::vector<std::string> order;
    std::promise<void> finished;
    auto record = [&](std::string what) {
        return [&, what] {
            EXPECT_TRUE(loop.isMainThread());
            std::lock_guard lock(mutex);
            order.push_back(what);
        };
    };
    EXPECT_FALSE(loop.isMainThread());
    // Hold the loop until everything is queued, so the order does not depend on scheduling.
    std::promise<void> queued;
    loop.post([gate = queued.get_future().share()] { gate.wait(); });
    loop.postAfter(std::chrono::milliseconds(30), record("late timer"));
    TimerId cancelled = loop.postAfter(std::chrono::milliseconds(1), record("cancelled timer"));
    loop.cancel(cancelled);
    loop.postAfter(std::chrono::milliseconds(1), record("early timer"));
    loop.post(record("post 1"));
    loop.post(record("post 2"));
    loop.postAfter(std::chrono::milliseconds(60), [&] { finished.set_value(); });
    queued.set_value();
    finished.get_future().wait();
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<std::string> { "post 1", "post 2", "early timer", "late timer" }));
}

TEST(ThreadLoop, runsOnTheCallingThreadUntilQuitAndCarriesTasks)
{
    ThreadLoop loop;
    bool slept = false;
    bool onLoopThread = false;
    auto body = [](ThreadLoop& loop, bool* slept, bool* onLoopThread) -> Task<void> {
        *slept = co_await sleepFor(loop, std::chrono::milliseconds(2));
        *onLoopThread = loop.isMainThread();
        loop.quit();
    };
    startTask(loop, body(loop, &slept, &onLoopThread));
    loop.run();
    EXPECT_TRUE(slept);
    EXPECT_TRUE(onLoopThread);
}

TEST(ThreadLoop, quitFromAnotherThreadEndsRun)
{
    ThreadLoop loop;
    std::atomic<bool> quitSent { false };
    std::thread quitter;
    loop.post([&] {
        quitter = std::thread([&] {
            quitSent = true;
            loop.quit();
        });
    });
    loop.run();
    quitter.join();
    // run() ends only because the other thread asked it to.
    EXPECT_TRUE(quitSent);
}

// A host may destroy its loop as soon as the reply that another thread posted has run, while that thread is
// still on its way out of post(): post() must be done with the loop by the time the reply can run (under
// ThreadSanitizer a late wake-up shows as a race with the loop's destruction).
TEST(ThreadLoop, mayGoAsSoonAsAReplyPostedFromAnotherThreadHasRun)
{
    WorkerPool poster(1, "org.tavrin.test.poster");
    for (int round = 0; round < 20; ++round) {
        auto loop = std::make_unique<ThreadLoop>();
        ThreadLoop* target = loop.get();
        poster.submit([target] { target->post([target] { target->quit(); }); });
        loop->run();
        loop.reset();
    }
}

TEST(LabelledThread, osNameKeepsTheEndOfLongLabelsWithinFifteenBytes)
{
    struct Case {
        std::string label;
        std::string osName;
    };
    const std::vector<Case> cases {
        { "worker", "worker" },
        { "exactly15bytes!", "exactly15bytes!" },
        { "org.tavrin.app.audio.start", "app.audio.start" },
        // A two-byte character straddling the cut is dropped whole.
        { "xxxxxxxx\xC3\xA9"
          "abcdefghijklmn",
            "abcdefghijklmn" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(osThreadName(c.label), c.osName) << c.label;
        EXPECT_LE(osThreadName(c.label).size(), 15u);
    }
}

TEST(LabelledThread, threadCarriesItsFullLabelAndTheShortOsName)
{
    std::string label;
    char osName[32] = {};
    std::thread thread = startLabelledThread("org.tavrin.app.audio.discard", [&] {
        label = currentThreadLabel();
        pthread_getname_np(pthread_self(), osName, sizeof osName);
    });
    thread.join();
    EXPECT_EQ(label, "org.tavrin.app.audio.discard");
    EXPECT_EQ(std::string(osName), "p.audio.discard");
    EXPECT_EQ(currentThreadLabel(), "");
}
