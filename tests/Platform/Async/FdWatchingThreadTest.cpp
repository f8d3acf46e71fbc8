// FdWatchingThreadTest.cpp - waiting on descriptors, waking, stopping and restarting the watching thread.
#include "Platform/Async/FdWatchingThread.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <vector>

using namespace Platform::Async;

namespace {

// A pipe whose read end a body watches.
struct Pipe {
    // EXPECT is used because ASSERT returns from the function, which a constructor does not allow.
    // take() returns a char and has the same limit; on failure it gives 0.
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void put(char c) { ASSERT_EQ(::write(fds[1], &c, 1), 1); }
    char take()
    {
        char c = 0;
        EXPECT_EQ(::read(fds[0], &c, 1), 1);
        return c;
    }
    int readEnd() const { return fds[0]; }
    int fds[2] = { -1, -1 };
};

} // namespace

TEST(FdWatchingThread, readyDescriptorEndsTheWaitWithItsEventsFilledIn)
{
    Pipe pipe;
    std::promise<char> received;
    FdWatchingThread thread;
    // The body captures locals by reference. They are declared before the thread, so they are
    // destroyed after it has been stopped and joined.
    thread.start("org.tavrin.test.pipe", [&](FdWatchingThread::Waiter& waiter) {
        pollfd fds[1] = { { pipe.readEnd(), POLLIN, 0 } };
        // A wait can also return true because of a wake, with no descriptor ready, so revents is
        // checked before reading; a read on an empty pipe would block.
        while (waiter.wait(fds)) {
            if (fds[0].revents & POLLIN) {
                received.set_value(pipe.take());
                return;
            }
        }
    });
    pipe.put('x');
    EXPECT_EQ(received.get_future().get(), 'x');
    thread.stop();
    EXPECT_FALSE(thread.isStarted());
}

TEST(FdWatchingThread, wakeLetsTheBodyTakeWorkHandedFromAnotherThread)
{
    std::mutex mutex;
    std::deque<int> queue;
    std::vector<int> taken;
    std::promise<void> tookThree;
    FdWatchingThread thread;
    thread.start("org.tavrin.test.queue", [&](FdWatchingThread::Waiter& waiter) {
        // The queue is looked at before the first wait, so items handed over before the body
        // started are found. The lock ends with the loop body, before the wait in the condition;
        // otherwise the other thread could not add items.
        do {
            std::lock_guard lock(mutex);
            // Empties the whole queue on each round, so the result does not depend on getting one
            // wake per item.
            while (!queue.empty()) {
                taken.push_back(queue.front());
                queue.pop_front();
                // The size equals 3 after just one push, which matters because setting a promise
                // twice throws.
                if (taken.size() == 3)
                    tookThree.set_value();
            }
        } while (waiter.wait({}));
    });
    for (int item : { 1, 2, 3 }) {
        {
            std::lock_guard lock(mutex);
            queue.push_back(item);
        }
        // Called after the lock is released, so the woken body does not run straight into a held
        // mutex.
        thread.wake();
    }
    tookThree.get_future().get();
    thread.stop();
    // taken is read without the mutex because stop() has joined the thread.
    EXPECT_EQ(taken, (std::vector<int> { 1, 2, 3 }));
}

TEST(FdWatchingThread, stopEndsABlockedWaitAndTheBodyCleansUpOnItsOwnThread)
{
    Pipe pipe;
    std::promise<void> waiting;
    bool waitReturnedFalse = false;
    std::string cleanupLabel;
    FdWatchingThread thread;
    thread.start("org.tavrin.test.cleanup", [&](FdWatchingThread::Waiter& waiter) {
        pollfd fds[1] = { { pipe.readEnd(), POLLIN, 0 } };
        // Set just before the wait, so the stop may come slightly ahead of it or during it; the
        // wait must return false in both cases.
        waiting.set_value();
        waitReturnedFalse = !waiter.wait(fds);
        cleanupLabel = currentThreadLabel();
    });
    waiting.get_future().get();
    thread.stop(); // joins: the body's writes are visible after it
    EXPECT_TRUE(waitReturnedFalse);
    EXPECT_EQ(cleanupLabel, "org.tavrin.test.cleanup");
}

TEST(FdWatchingThread, waitsAfterAStopRequestReturnAtOnceEvenWithDescriptorsReady)
{
    Pipe pipe;
    // The byte is left unread, so the descriptor is ready throughout and only the stop request can
    // explain a false result.
    pipe.put('x');
    std::promise<void> busy;
    std::promise<void> release;
    std::vector<bool> results;
    FdWatchingThread thread;
    thread.start("org.tavrin.test.busy", [&](FdWatchingThread::Waiter& waiter) {
        busy.set_value();
        // Stands in for long work during which the owner asks the thread to stop.
        while (!waiter.isStopping()) { }
        pollfd fds[1] = { { pipe.readEnd(), POLLIN, 0 } };
        results.push_back(waiter.wait(fds));
        // The second wait shows that the first did not use up the stop request.
        results.push_back(waiter.wait(fds));
    });
    busy.get_future().get();
    thread.stop();
    EXPECT_EQ(results, (std::vector<bool> { false, false }));
}

TEST(FdWatchingThread, restartsWithANewBodyAndAnEarlierWakeDoesNotReachIt)
{
    FdWatchingThread thread;
    thread.wake(); // before any start: harmless
    thread.start("org.tavrin.test.first", [](FdWatchingThread::Waiter& waiter) {
        while (waiter.wait({})) { }
    });
    thread.wake();
    thread.stop();

    Pipe pipe;
    thread.wake(); // between runs: must not end the next body's first wait early
    std::promise<bool> pipeWasReady;
    thread.start("org.tavrin.test.second", [&](FdWatchingThread::Waiter& waiter) {
        pollfd fds[1] = { { pipe.readEnd(), POLLIN, 0 } };
        // The result is ignored because a leftover wake would return true as well. What tells them
        // apart is revents: after such a wake it would lack POLLIN and the promise would receive
        // false.
        waiter.wait(fds);
        pipeWasReady.set_value((fds[0].revents & POLLIN) != 0);
        // Keeps the body waiting until the thread is destroyed at the end of the test.
        while (waiter.wait({})) { }
    });
    EXPECT_EQ(thread.label(), "org.tavrin.test.second");
    pipe.put('x');
    EXPECT_TRUE(pipeWasReady.get_future().get());
}

TEST(FdWatchingThread, threadCarriesItsFullLabelAndTheShortOsName)
{
    // Declared outside the block so that it outlives the thread that fills it.
    std::promise<std::pair<std::string, std::string>> names;
    {
        FdWatchingThread thread;
        thread.start("org.tavrin.desktop.x11input", [&](FdWatchingThread::Waiter& waiter) {
            char osName[32] = {};
            pthread_getname_np(pthread_self(), osName, sizeof osName);
            names.set_value({ currentThreadLabel(), osName });
            while (waiter.wait({})) { }
        });
        // Destroying the owner stops and joins the thread.
    }
    const auto [label, osName] = names.get_future().get();
    EXPECT_EQ(label, "org.tavrin.desktop.x11input");
    EXPECT_EQ(osName, osThreadName("org.tavrin.desktop.x11input"));
    // Linux thread names hold 15 characters plus the terminator. This label has 27, so the system
    // name has to be a shortened form.
    EXPECT_LE(osName.size(), 15u);
}

TEST(FdWatchingThread, stopWithoutStartAndSecondStopDoNothing)
{
    FdWatchingThread thread;
    thread.stop();
    thread.start("org.tavrin.test.twice", [](FdWatchingThread::Waiter& waiter) {
        while (waiter.wait({})) { }
    });
    thread.stop();
    // The thread is already joined here, so a repeated stop must return without trying to join
    // again.
    thread.stop();
    EXPECT_FALSE(thread.isStarted());
}
