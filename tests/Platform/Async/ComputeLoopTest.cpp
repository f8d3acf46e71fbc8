// ComputeLoopTest.cpp - both shapes of the compute loop: every task or index once, participants never shared
// by two calls at a time, nesting, and workers busy elsewhere.
#include "Platform/Async/ComputeLoop.h"

#include "Platform/Async/ComputeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using namespace Platform::Async;

namespace {

struct RunRecord {
    std::vector<int> counts; // calls per task
    bool participantOutOfRange = false;
    bool participantShared = false; // two calls at once with one participant
};

RunRecord recordRun(const ComputeLoop& loop, int count)
{
    // Sized once and not resized, since atomics cannot be moved. They are atomic because several
    // threads may call the body at the same time.
    std::vector<std::atomic<int>> counts(static_cast<std::size_t>(count));
    std::vector<std::atomic<bool>> busy(static_cast<std::size_t>(loop.threads()));
    std::atomic<bool> outOfRange { false }, shared { false };
    loop.run(count, [&](int task, int participant) {
        // Checked before participant is used as an index into busy. The early return leaves the
        // task uncounted, so the counts fail as well.
        if (participant < 0 || participant >= loop.threads()) {
            outOfRange = true;
            return;
        }
        std::atomic<bool>& mine = busy[static_cast<std::size_t>(participant)];
        // exchange returns the old flag: true means another call with this participant has not yet
        // reached its store(false), so the two overlap. The count is taken between both steps to
        // lie inside that window.
        if (mine.exchange(true))
            shared = true;
        counts[static_cast<std::size_t>(task)].fetch_add(1);
        mine.store(false);
    });
    return { { counts.begin(), counts.end() }, outOfRange.load(), shared.load() };
}

// The ranges one forEachRange call hands out, sorted.
std::vector<std::pair<std::int64_t, std::int64_t>> recordRanges(
    const ComputeLoop& loop, std::int64_t count, std::int64_t grain)
{
    std::mutex mutex;
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    loop.forEachRange(count, grain, [&](std::int64_t begin, std::int64_t end) {
        // Ranges can come from several threads at once and in any order, hence the lock here and
        // the sort afterwards.
        std::lock_guard lock(mutex);
        ranges.emplace_back(begin, end);
    });
    std::sort(ranges.begin(), ranges.end());
    return ranges;
}

TEST(ComputeLoop, everyTaskAndEveryIndexRunsOnceForEachCountAndThreadLimit)
{
    // One thread, a few, and one more than the processors; the last shows that the loop caps its
    // size at the processor count.
    for (const int loopThreads : { 1, 3, computeProcessors() + 1 }) {
        const ComputeLoop loop(loopThreads);
        ASSERT_GE(loop.threads(), 1);
        ASSERT_LE(loop.threads(), std::min(loopThreads, computeProcessors()));
        for (const int threadLimit : { 0, 1, 2 }) {
            // Lasts for one pass of the loop body; 0 means no limit.
            const Tavrin::Testing::ComputeThreadLimit limit(threadLimit);
            for (const int count : { 0, 1, 2, 3, 97 }) {
                SCOPED_TRACE(testing::Message()
                    << "loop threads " << loopThreads << ", limit " << threadLimit << ", count " << count);
                const RunRecord run = recordRun(loop, count);
                EXPECT_EQ(run.counts, std::vector<int>(static_cast<std::size_t>(count), 1));
                EXPECT_FALSE(run.participantOutOfRange);
                EXPECT_FALSE(run.participantShared);

                for (const std::int64_t grain : { 1, 16 }) {
                    SCOPED_TRACE(testing::Message() << "grain " << grain);
                    const auto ranges = recordRanges(loop, count, grain);
                    std::int64_t next = 0;
                    for (const auto& [begin, end] : ranges) {
                        // In sorted order each range must begin where the one before ended, which
                        // rules out gaps and overlaps. The check of next against count then covers
                        // the tail, and a count of 0 as well.
                        EXPECT_EQ(begin, next);
                        // With count 97 and grain 16 no range may be shorter than 16, so there are
                        // at most six. With count 3 the grain cannot be met, and a single range of
                        // 3 is right.
                        EXPECT_GE(end - begin, std::min<std::int64_t>(grain, count));
                        next = end;
                    }
                    EXPECT_EQ(next, count);
                    // The limit set above can be lower than the loop's own size, so the smaller of
                    // the two bounds the number of ranges.
                    EXPECT_LE(static_cast<int>(ranges.size()), std::max(1, std::min(loop.threads(), computeThreads())));
                }
            }
        }
    }
}

TEST(ComputeLoop, aCallFromInsideATaskCompletes)
{
    const ComputeLoop loop;
    std::atomic<int> tasks { 0 }, indices { 0 };
    // The inner calls use the same loop while its participants are still inside the outer one, so
    // waiting for a free worker could hang. Expected totals are 4 * 8 = 32 tasks and 4 * 40 = 160
    // indices.
    loop.run(4, [&](int, int) {
        loop.run(8, [&](int, int) { tasks.fetch_add(1); });
        loop.forEachRange(
            40, 1, [&](std::int64_t begin, std::int64_t end) { indices.fetch_add(static_cast<int>(end - begin)); });
    });
    EXPECT_EQ(tasks.load(), 32);
    EXPECT_EQ(indices.load(), 160);
}

// With every worker held by other work, the caller runs everything itself and returns without waiting for
// a worker to come free.
TEST(ComputeLoop, busyWorkersLeaveTheWorkToTheCaller)
{
    const ComputeLoop loop;
    // Holds the workers until the end of the test, so both calls below run under the same
    // condition.
    const Tavrin::Testing::HeldComputeWorkers held;
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> tasks { 0 }, elsewhere { 0 };
    // A plain integer is enough here because the ranges can run on no thread but the caller's;
    // tasks may not assume that until elsewhere is checked.
    std::int64_t indices = 0;
    loop.run(16, [&](int, int) {
        tasks.fetch_add(1);
        elsewhere.fetch_add(std::this_thread::get_id() == caller ? 0 : 1);
    });
    loop.forEachRange(1000, 1, [&](std::int64_t begin, std::int64_t end) {
        indices += end - begin;
        elsewhere.fetch_add(std::this_thread::get_id() == caller ? 0 : 1);
    });
    EXPECT_EQ(tasks.load(), 16);
    EXPECT_EQ(indices, 1000);
    EXPECT_EQ(elsewhere.load(), 0);
}

} // namespace
