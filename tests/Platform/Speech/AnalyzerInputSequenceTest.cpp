/*
 * Checks the two ways a sample queue can end: finishing keeps queued pieces for the reader to
 * drain, while cancelling discards them. In both cases later yields are ignored and next() returns
 * empty.
 */
#include "Platform/Speech/AnalyzerInputSequence.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Platform::Speech;

TEST(AnalyzerInputSequence, finishLetsTheConsumerDrainThenEnds)
{
    AnalyzerInputSequence input;
    std::thread producer([&] {
        for (std::int16_t i = 0; i < 100; ++i)
            input.yield({ { i } });
        input.finish();
        input.yield({ { 999 } }); // after the end: ignored
    });
    std::vector<std::int16_t> seen;
    while (auto piece = input.next())
        seen.push_back(piece->samples.at(0));
    producer.join();
    ASSERT_EQ(seen.size(), 100u);
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], std::int16_t(i));
}

TEST(AnalyzerInputSequence, cancelDropsTheBacklogAndWakesTheConsumer)
{
    AnalyzerInputSequence input;
    // Starts engaged, so the final check passes only if next() really returned an empty optional,
    // whether it ran before or after the cancel.
    std::optional<AnalyzerInput> result { AnalyzerInput {} };
    std::thread consumer([&] { result = input.next(); });
    input.cancel();
    consumer.join();
    EXPECT_FALSE(result);

    AnalyzerInputSequence backlog;
    backlog.yield({ { 1 } });
    backlog.cancel();
    backlog.yield({ { 2 } });
    EXPECT_FALSE(backlog.tryNext());
    EXPECT_FALSE(backlog.next());
}
