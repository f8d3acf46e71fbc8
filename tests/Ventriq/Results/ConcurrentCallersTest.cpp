// Many threads released together on the engine's shared objects; run under ThreadSanitizer too.
#include "Support/LogCapture.h"
#include "Platform/Async/WorkerPool.h"
#include "CorvaneCore/EarlyStopActor.h"
#include "CorvaneCore/Logging.h"
#include "Ventriq/Results/TranscriptionResult.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>

using Platform::Async::WorkerPool;
using Platform::Foundation::Uuid;

namespace {

constexpr int workerCount = 8;
constexpr int rounds = 500;

// Runs `work(worker)` on `workerCount` pool threads that all start together, and waits for them.
template <class Work> void runTogether(Work work)
{
    // The pool needs as many threads as there are latch arrivals: start opens only once all 8
    // tasks are inside arrive_and_wait, so a smaller pool would leave the first tasks waiting for
    // ones that can't begin.
    WorkerPool pool(workerCount, "concurrency");
    std::latch start(workerCount);
    std::latch done(workerCount);
    for (int worker = 0; worker < workerCount; ++worker) {
        // worker is captured by value because the loop goes on changing it. The rest is captured
        // by reference, which holds because this function stays in done.wait() until each task has
        // counted down; work must therefore return normally.
        pool.submit([&, worker] {
            start.arrive_and_wait();
            work(worker);
            done.count_down();
        });
    }
    done.wait();
}

} // namespace

// Each of the 8 × 500 rounds registers a fresh id, so a flag seen before set, or lost after it,
// must come from another thread's entry.
TEST(ConcurrentCallers, earlyStopEntriesOfParallelDecodesStayApart)
{
    CorvaneCore::EarlyStopActor actor;
    std::atomic<int> mismatches = 0;
    runTogether([&](int) {
        for (int round = 0; round < rounds; ++round) {
            Uuid id = Uuid::random();
            CorvaneCore::EarlyStopActor::Registration registration(actor, id);
            if (actor.get(id))
                ++mismatches;
            actor.set(true, id);
            if (!actor.get(id))
                ++mismatches;
            // finish() hands back the entry's last flag, here the true set just above.
            if (registration.finish() != true)
                ++mismatches;
        }
    });
    EXPECT_EQ(mismatches.load(), 0);
}

// Even workers write and odd workers read. A writer's text is 64 copies of its own letter ('a',
// 'c', 'e' or 'g'), so a text mixing letters was read halfway through a write.
TEST(ConcurrentCallers, resultFieldsReadWholeValuesWhileOtherThreadsWriteThem)
{
    Ventriq::TranscriptionResult result("aaaa");
    std::atomic<int> tornReads = 0;
    runTogether([&](int worker) {
        const std::string mine(64, static_cast<char>('a' + worker));
        for (int round = 0; round < rounds; ++round) {
            if (worker % 2 == 0) {
                result.setText(mine);
                result.modifySegments([&](std::vector<Ventriq::TranscriptionSegment>& segments) {
                    segments.assign(1, Ventriq::TranscriptionSegment { .id = worker, .text = mine });
                });
            } else {
                std::string text = result.text();
                if (text != "aaaa" && text.find_first_not_of(text.front()) != std::string::npos)
                    ++tornReads;
                // The result starts without segments and writers put in exactly one of 64
                // characters, so any other length is a torn read.
                for (const auto& segment : result.segments()) {
                    if (segment.text.size() != 64)
                        ++tornReads;
                }
                // Readers also write the timings and encode the whole object, so toJson() runs
                // against setters of the text, segments and timings.
                result.setTimings(Ventriq::TranscriptionTimings { .fullPipeline = double(round) });
                (void)result.toJson();
            }
        }
    });
    EXPECT_EQ(tornReads.load(), 0);
}

TEST(ConcurrentCallers, loggingStaysWholeWhileTheHostReplacesLevelAndCallback)
{
    Tavrin::Testing::LogCapture capture(CorvaneCore::Logging::LogLevel::debug);
    std::atomic<int> received = 0;
    runTogether([&](int worker) {
        for (int round = 0; round < rounds; ++round) {
            if (worker == 0) {
                // Info lines pass at both levels used here, so the flips alone shouldn't silence
                // the other seven workers.
                CorvaneCore::Logging::shared().setLoggingCallback([&](const std::string&) { ++received; });
                CorvaneCore::Logging::shared().setLogLevel(
                    round % 2 ? CorvaneCore::Logging::LogLevel::debug : CorvaneCore::Logging::LogLevel::info);
            } else {
                CorvaneCore::Logging::info("window", round, "done");
            }
        }
    });
    // Whether the capture or the callback gets a line depends on timing, so only the sum of both
    // is checked.
    EXPECT_GT(received.load() + static_cast<int>(capture.messages().size()), 0);
}
