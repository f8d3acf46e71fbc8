/*
 * Checks how a channel carries values from its senders to an awaiting receiver, and how either end
 * closes it. Consumers and producers run as coroutines on a ManualLoop: the test acts on the other
 * end, runs the loop until idle and then reads what was captured. Finishing from the sender side
 * lets buffered values out first, while cancelling from the receiver side discards them. Both
 * endings refuse later values and report once to the termination handler. The threaded test sends
 * from several real threads and checks for loss, repeats and order.
 */
#include "Platform/Async/Channel.h"

#include "Support/AsyncTestSupport.h"
#include "Platform/Async/ManualLoop.h"
#include "Platform/Async/SleepFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace Platform::Async;
using namespace Tavrin::Testing;

namespace {

// Takes every value until the channel ends.
Task<std::vector<int>> drain(ChannelReceiver<int> receiver)
{
    std::vector<int> values;
    for (;;) {
        // An empty optional marks the end of the channel, and it is the one way out of this loop:
        // a drain completes only after the channel has been finished or cancelled.
        std::optional<int> value = co_await next(receiver);
        if (!value)
            break;
        values.push_back(*value);
    }
    co_return values;
}

Task<std::vector<std::string>> drainStrings(ChannelReceiver<std::string> receiver)
{
    std::vector<std::string> values;
    for (;;) {
        std::optional<std::string> value = co_await next(receiver);
        if (!value)
            break;
        values.push_back(*value);
    }
    co_return values;
}

// Counts runs of the termination handler: a finish gives count 1 and cancelled 0, a cancel gives 1
// and 1. The handler captures this, so the object must stay in place until the channel has ended.
struct Terminations {
    std::atomic<int> count { 0 };
    std::atomic<int> cancelled { 0 };
    std::function<void(ChannelTermination)> handler()
    {
        return [this](ChannelTermination reason) {
            ++count;
            if (reason == ChannelTermination::cancelled)
                ++cancelled;
        };
    }
};

} // namespace

TEST(Channel, finishLetsTheConsumerDrainTheBacklogBeforeTheEnd)
{
    ManualLoop loop;
    auto [sender, receiver] = makeChannel<std::string>();
    Terminations terminations;
    sender.setOnTermination(terminations.handler());
    const std::vector<std::string> sent { "a", std::string(100, 'b'), "" };
    for (const std::string& value : sent)
        EXPECT_TRUE(sender.yield(value));
    sender.finish();
    EXPECT_EQ(terminations.count, 0); // the backlog is still there
    auto started = startCapturing(loop, drainStrings(std::move(receiver)));
    loop.runUntilIdle();
    ASSERT_TRUE(started.outcome->done);
    EXPECT_EQ(*started.outcome->value, sent);
    // The handler ran during the drain, not at finish(), and its reason was not cancellation.
    EXPECT_EQ(terminations.count, 1);
    EXPECT_EQ(terminations.cancelled, 0);
}

TEST(Channel, consumerCancelDropsTheBacklogAndRunsTheHandlerOnce)
{
    enum class How { receiverCancel, taskCancelWhileWaiting, receiverDestroyed };
    for (How how : { How::receiverCancel, How::taskCancelWhileWaiting, How::receiverDestroyed }) {
        ManualLoop loop;
        auto [sender, receiver] = makeChannel<int>();
        Terminations terminations;
        sender.setOnTermination(terminations.handler());
        std::optional<int> first;
        // Preset to 99 so that nullopt later proves the second next() ran and reported the end.
        // first starts out empty, so it could not show this by itself.
        std::optional<int> second = 99;
        // The lambda takes pointers as parameters because parameters are copied into the coroutine
        // frame; captures would stay in the closure object and dangle if it went first.
        auto body
            = [](ChannelReceiver<int>* receiver, std::optional<int>* first, std::optional<int>* second) -> Task<void> {
            *first = co_await next(*receiver);
            *second = co_await next(*receiver);
        };
        auto started = startCapturing(loop, body(&receiver, &first, &second));
        if (how == How::taskCancelWhileWaiting) {
            loop.runUntilIdle(); // now waiting for the first value
            sender.yield(1);
            sender.yield(2);
            // The loop has not run since the two yields, so the consumer resumes with values
            // buffered and a cancellation pending. The cancellation must win, leaving first empty.
            started.handle.cancel();
        } else {
            sender.yield(1);
            sender.yield(2);
            if (how == How::receiverCancel) {
                receiver.cancel();
                // A second cancel must not run the handler again; count is expected to stay 1.
                receiver.cancel();
            } else {
                // The new owner dies at the closing brace, which cancels the channel. The body
                // still points at the moved-from receiver and must see that as ended.
                ChannelReceiver<int> gone = std::move(receiver);
            }
        }
        loop.runUntilIdle();
        ASSERT_TRUE(started.outcome->done) << static_cast<int>(how);
        EXPECT_EQ(first, std::nullopt) << static_cast<int>(how);
        EXPECT_EQ(second, std::nullopt);
        EXPECT_EQ(terminations.count, 1);
        EXPECT_EQ(terminations.cancelled, 1);
        EXPECT_FALSE(sender.yield(3));
        EXPECT_TRUE(sender.isTerminated());
    }
}

TEST(Channel, yieldIsRefusedOnceTheChannelHasEnded)
{
    enum class End { finish, cancel };
    for (End end : { End::finish, End::cancel }) {
        auto [sender, receiver] = makeChannel<int>();
        EXPECT_TRUE(sender.yield(1));
        if (end == End::finish)
            sender.finish();
        else
            receiver.cancel();
        EXPECT_FALSE(sender.yield(2));
        // A copied sender belongs to the same channel, so it is refused as well.
        EXPECT_FALSE(ChannelSender<int>(sender).yield(3));
    }
}

TEST(Channel, droppingTheReceiverCancelsTheProducer)
{
    ManualLoop loop;
    auto [sender, receiver] = makeChannel<int>();
    int produced = 0;
    auto producer = [](MainLoop& loop, ChannelSender<int> sender, int* produced) -> Task<void> {
        // Cancellation does not throw into this coroutine: the sleep just ends early, and the loop
        // condition on its own handle is what stops it.
        TaskHandle self = co_await currentTask();
        while (!self.isCancelled()) {
            if (sender.yield(*produced))
                ++*produced;
            co_await sleepFor(loop, seconds(1));
        }
        sender.finish();
    };
    TaskHandle producerTask = startTask(loop, producer(loop, sender, &produced));
    // This handler is the link from the consumer back to the producer: dropping the receiver ends
    // the channel, which cancels the task.
    sender.setOnTermination([producerTask](ChannelTermination) { producerTask.cancel(); });
    // The yields fall at 0, 1 and 2 seconds and the next is due at 3, so 2.5 seconds give exactly
    // three.
    loop.advance(2.5);
    EXPECT_EQ(produced, 3);
    {
        ChannelReceiver<int> dropped = std::move(receiver);
    }
    loop.runUntilIdle();
    EXPECT_TRUE(producerTask.isDone());
    EXPECT_EQ(produced, 3);
    // The cancelled sleep must take its timer with it instead of leaving it to fire at 3 seconds.
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST(Channel, handlerSetAfterTheEndRunsAtOnce)
{
    auto [sender, receiver] = makeChannel<int>();
    receiver.cancel();
    Terminations terminations;
    // The channel has already ended, so this call itself must run the handler; no loop is there to
    // do it later.
    sender.setOnTermination(terminations.handler());
    EXPECT_EQ(terminations.cancelled, 1);
}

TEST(Channel, droppingTheLastSenderFinishesTheChannel)
{
    ManualLoop loop;
    auto ends = makeChannel<int>();
    auto started = startCapturing(loop, drain(std::move(ends.receiver)));
    loop.runUntilIdle();
    {
        ChannelSender<int> copy = ends.sender;
        copy.yield(5);
        // At the closing brace both the copy and the moved-out original are destroyed. No sender
        // is left, which ends the channel without finish(), yet the buffered 5 still arrives
        // first.
        ChannelSender<int> gone = std::move(ends.sender);
    }
    loop.runUntilIdle();
    ASSERT_TRUE(started.outcome->done);
    EXPECT_EQ(*started.outcome->value, std::vector<int> { 5 });
}

TEST(Channel, manyProducerThreadsAndOneConsumerLoseNothing)
{
    constexpr int producers = 8;
    constexpr int perProducer = 2000;
    ManualLoop loop;
    auto [sender, receiver] = makeChannel<int>();
    auto started = startCapturing(loop, drain(std::move(receiver)));
    std::atomic<int> running { producers };
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        // Each thread owns a copy of the sender. The outer one stays alive, so the channel remains
        // open until the explicit finish().
        threads.emplace_back([&, p, sender = sender] {
            // p * perProducer + i is unique across threads and can be split again: 4003 is item 3
            // of producer 2.
            for (int i = 0; i < perProducer; ++i)
                EXPECT_TRUE(sender.yield(p * perProducer + i));
            --running;
        });
    }
    // Consume while the producers run.
    while (running > 0)
        loop.runUntilIdle();
    // running drops to 0 just before the threads exit, so they still have to be joined.
    for (std::thread& thread : threads)
        thread.join();
    sender.finish();
    loop.runUntilIdle();
    ASSERT_TRUE(started.outcome->done);
    const std::vector<int>& values = *started.outcome->value;
    // Must hold before the loop below, which uses the values as indices into seen.
    ASSERT_EQ(values.size(), std::size_t(producers * perProducer));
    // Every value once, and each producer's values in the order it sent them.
    std::vector<int> lastOf(producers, -1);
    std::vector<bool> seen(values.size(), false);
    for (int v : values) {
        EXPECT_FALSE(seen[v]);
        seen[v] = true;
        // Starting from -1 lets item 0 of producer 0 pass the strict comparison.
        EXPECT_GT(v, lastOf[v / perProducer]);
        lastOf[v / perProducer] = v;
    }
}
