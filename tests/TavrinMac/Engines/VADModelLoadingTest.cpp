#include "TavrinMac/Engines/VADModelLoading.h"

#include "Support/AsyncTestSupport.h"
#include "Platform/Async/CancellationError.h"
#include "Platform/Async/ManualLoop.h"
#include "Platform/Http/UrlError.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

using namespace TavrinMac;
using Platform::Async::Duration;
using Platform::Async::ManualLoop;
using Platform::Async::seconds;
using Platform::Async::Task;
using Tavrin::Testing::startCapturing;

namespace {

struct FakeModel {
    int id = 0;
};

// Each attempt takes the next scripted outcome: a failure, or (nullptr) a model.
struct VADRig {
    ManualLoop loop;
    std::deque<std::exception_ptr> outcomes;
    std::exception_ptr spaceFailure;
    std::vector<Duration> attemptTimes;
    int spaceChecks = 0;
    std::vector<VADModelLoading<FakeModel>::Field> changes;
    VADModelLoading<FakeModel> loading { loop,
        [this]() -> Task<void> {
            ++spaceChecks;
            if (spaceFailure)
                std::rethrow_exception(spaceFailure);
            co_return;
        },
        [this]() -> Task<std::shared_ptr<FakeModel>> {
            attemptTimes.push_back(loop.now());
            std::exception_ptr outcome = outcomes.empty() ? nullptr : outcomes.front();
            if (!outcomes.empty())
                outcomes.pop_front();
            if (outcome)
                std::rethrow_exception(outcome);
            co_return std::make_shared<FakeModel>(FakeModel { static_cast<int>(attemptTimes.size()) });
        } };

    VADRig()
    {
        loading.setOnChange([this](auto field) { changes.push_back(field); });
    }

    std::vector<double> pausesInSeconds() const
    {
        std::vector<double> pauses;
        for (std::size_t i = 1; i < attemptTimes.size(); ++i)
            pauses.push_back(Platform::Async::toSeconds(attemptTimes[i] - attemptTimes[i - 1]));
        return pauses;
    }
};

std::exception_ptr networkFailure()
{
    return std::make_exception_ptr(std::runtime_error("The Internet connection appears to be offline."));
}

} // namespace

TEST(VADModelLoading, retriesNetworkFailuresAfterTwoThenFourSecondsAndStopsAfterTheThird)
{
    VADRig rig;
    rig.outcomes = { networkFailure(), networkFailure(), networkFailure() };
    auto call = startCapturing(rig.loop, rig.loading.loadVADIfNeeded());
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.attemptTimes.size(), 1u);
    EXPECT_TRUE(rig.loading.vadLoadFailed());
    rig.loop.advance(seconds(1.999));
    EXPECT_EQ(rig.attemptTimes.size(), 1u);
    rig.loop.advance(seconds(0.001));
    EXPECT_EQ(rig.attemptTimes.size(), 2u);
    EXPECT_TRUE(rig.loop.runUntilQuiet(seconds(600)));

    ASSERT_TRUE(call.outcome->done);
    EXPECT_EQ(rig.pausesInSeconds(), (std::vector<double> { 2.0, 4.0 }));
    EXPECT_EQ(rig.loading.vadRetryCount(), 3);
    EXPECT_TRUE(rig.loading.vadLoadFailed());
    EXPECT_FALSE(rig.loading.vad());

    // Exhausted: a fourth call returns at once, without a space check or an attempt.
    const int checks = rig.spaceChecks;
    auto fourth = startCapturing(rig.loop, rig.loading.loadVADIfNeeded());
    rig.loop.runUntilIdle();
    EXPECT_TRUE(fourth.outcome->done);
    EXPECT_EQ(rig.spaceChecks, checks);
    EXPECT_EQ(rig.attemptTimes.size(), 3u);
}

TEST(VADModelLoading, onlyNetworkAndUnknownFailuresAreRetriedButEveryFailureCounts)
{
    struct Case {
        const char* name;
        std::exception_ptr failure;
        bool fromSpaceCheck;
        bool retried;
    };
    const Case cases[] = {
        { "unknown", std::make_exception_ptr(std::runtime_error("model file damaged")), false, true },
        { "url error",
            std::make_exception_ptr(Platform::Http::UrlError(Platform::Http::UrlError::Code::timedOut, "timed out")),
            false, true },
        { "cancelled", std::make_exception_ptr(Platform::Async::CancellationError()), false, false },
        { "insufficient space", std::make_exception_ptr(EngineDownloadError::insufficientSpace(206'000'000, 1)), true,
            false },
        { "unsupported device", std::make_exception_ptr(EngineDownloadError::unsupportedDevice()), false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VADRig rig;
        if (c.fromSpaceCheck)
            rig.spaceFailure = c.failure;
        else
            rig.outcomes = { c.failure };
        auto call = startCapturing(rig.loop, rig.loading.loadVADIfNeeded());
        rig.loop.runUntilQuiet(seconds(600));
        ASSERT_TRUE(call.outcome->done);
        EXPECT_EQ(rig.loading.vadRetryCount(), c.retried ? 0 : 1);
        EXPECT_EQ(rig.loading.vadLoadFailed(), !c.retried);
        EXPECT_EQ(rig.loading.vad() != nullptr, c.retried);
        EXPECT_EQ(rig.spaceChecks, c.retried ? 2 : 1);
    }
}

TEST(VADModelLoading, aSuccessAfterAFailureResetsTheCountAndALoadedModelSkipsTheSpaceCheck)
{
    VADRig rig;
    rig.spaceFailure = std::make_exception_ptr(EngineDownloadError::insufficientSpace(206'000'000, 100));
    auto first = startCapturing(rig.loop, rig.loading.loadVADIfNeeded());
    rig.loop.runUntilQuiet(seconds(60));
    EXPECT_EQ(rig.loading.vadRetryCount(), 1);

    rig.spaceFailure = nullptr;
    rig.changes.clear();
    auto second = startCapturing(rig.loop, rig.loading.loadVADIfNeeded());
    rig.loop.runUntilQuiet(seconds(60));
    ASSERT_TRUE(rig.loading.vad());
    EXPECT_EQ(rig.loading.vadRetryCount(), 0);
    EXPECT_FALSE(rig.loading.vadLoadFailed());
    using Field = VADModelLoading<FakeModel>::Field;
    EXPECT_EQ(rig.changes, (std::vector<Field> { Field::vadLoadFailed, Field::vad, Field::vadRetryCount }));

    const int checks = rig.spaceChecks;
    auto third = startCapturing(rig.loop, rig.loading.loadVADIfNeeded());
    rig.loop.runUntilIdle();
    EXPECT_TRUE(third.outcome->done);
    EXPECT_EQ(rig.spaceChecks, checks);
}

TEST(VADModelLoading, overlappingCallsJoinOneAttemptIncludingItsRetries)
{
    VADRig rig;
    rig.outcomes = { networkFailure() };
    auto first = startCapturing(rig.loop, rig.loading.loadVADIfNeeded());
    rig.loop.runUntilIdle();
    auto second = startCapturing(rig.loop, rig.loading.loadVADIfNeeded());
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.attemptTimes.size(), 1u);
    EXPECT_FALSE(second.outcome->done) << "the second call waits for the running attempt";

    rig.loop.advance(seconds(2));
    ASSERT_TRUE(first.outcome->done && second.outcome->done);
    EXPECT_EQ(rig.attemptTimes.size(), 2u);
    ASSERT_TRUE(rig.loading.vad());
    EXPECT_EQ(rig.loading.vad()->id, 2);
}

TEST(VADModelLoading, cancellingTheCallerCutsThePauseShortAndTheRetryFollowsAtOnce)
{
    VADRig rig;
    rig.outcomes = { networkFailure() };
    auto call = startCapturing(rig.loop, rig.loading.loadVADIfNeeded());
    rig.loop.runUntilIdle();
    rig.loop.advance(seconds(0.5));
    call.handle.cancel();
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.pausesInSeconds(), std::vector<double> { 0.5 });
    EXPECT_TRUE(rig.loading.vad());
}
