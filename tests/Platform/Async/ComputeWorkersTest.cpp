#include "Platform/Async/ComputeWorkers.h"

#include "Platform/Async/ComputeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace Platform::Async;

namespace {

// Runs `parts` parts and returns how many times each ran.
std::vector<int> runCounts(std::int64_t parts)
{
    std::vector<std::atomic<int>> counts(static_cast<std::size_t>(parts));
    runComputeParts(parts, [&](std::int64_t part) { counts[static_cast<std::size_t>(part)].fetch_add(1); });
    return { counts.begin(), counts.end() };
}

TEST(ComputeWorkers, everyPartRunsExactlyOnceBeforeTheCallReturns)
{
    struct Case {
        int threadLimit;
        std::int64_t parts;
    };
    const Case cases[] = { { 0, 0 }, { 0, 1 }, { 0, 2 }, { 0, 3 }, { 0, 97 }, { 1, 5 }, { 2, 64 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.threadLimit << ", parts " << c.parts);
        Tavrin::Testing::ComputeThreadLimit limit(c.threadLimit);
        EXPECT_EQ(runCounts(c.parts), std::vector<int>(static_cast<std::size_t>(c.parts), 1));
    }
}

TEST(ComputeWorkers, aCallFromInsideAPartCompletes)
{
    std::atomic<int> inner { 0 };
    runComputeParts(4, [&](std::int64_t) { runComputeParts(8, [&](std::int64_t) { inner.fetch_add(1); }); });
    EXPECT_EQ(inner.load(), 32);
}

// With every worker held by other work (or none at all), the caller runs all parts itself and returns
// without waiting for a worker to come free.
TEST(ComputeWorkers, busyWorkersLeaveThePartsToTheCaller)
{
    const Tavrin::Testing::HeldComputeWorkers held;
    EXPECT_EQ(runCounts(16), std::vector<int>(16, 1));
}

} // namespace
