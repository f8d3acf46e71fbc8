#include "TavrinMac/Engines/ParakeetTDTEngine.h"

#include "Support/EngineTestDoubles.h"
#include "Support/AsyncTestSupport.h"
#include "TavrinMac/Engines/EngineError.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace TavrinMac;
using namespace Tavrin::Testing;
using Platform::Async::ManualLoop;
using Platform::Async::ManualWorkQueue;
using Platform::Async::seconds;
using Platform::Locale::Locale;
using Tavrin::Testing::startCapturing;

namespace {

struct ParakeetRig {
    ManualLoop loop;
    ManualWorkQueue queue;
    ScriptedParakeetLoader loader;
    std::shared_ptr<ParakeetTDTEngine> engine = std::make_shared<ParakeetTDTEngine>(loop, queue, loader.loader());

    FakeParakeetModel& model() { return *loader.model; }

    void loadModel()
    {
        auto load = startCapturing(loop, engine->load({}));
        settle(loop, queue);
        ASSERT_TRUE(load.outcome->done && !load.outcome->error);
        loader.model->calls.clear();
    }

    auto transcribe(std::vector<float> samples, int rate = 16'000, std::string locale = "en_US")
    {
        return startCapturing(loop, engine->transcribeAudio(std::move(samples), rate, Locale(locale)));
    }
};

std::optional<EngineError::Kind> engineErrorKind(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const EngineError& engineError) {
        return engineError.kind();
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

TEST(ParakeetTDTEngine, loadMapsProgressToPhasesWarmsUpWithOneSilentWindowAndStoresTheModel)
{
    ParakeetRig rig;
    rig.loader.fractions = { 0.35, 0.7, 1.0 };
    std::vector<std::pair<std::string, double>> reports;
    auto load = startCapturing(
        rig.loop, rig.engine->load([&](const std::string& phase, double f) { reports.emplace_back(phase, f); }));
    settle(rig.loop, rig.queue);

    ASSERT_TRUE(load.outcome->done);
    EXPECT_FALSE(load.outcome->error);
    EXPECT_EQ(reports,
        (std::vector<std::pair<std::string, double>> { { "download", 0.35 }, { "load", 0.7 }, { "load", 1.0 } }));
    EXPECT_EQ(rig.loader.requestedRepositories, std::vector<std::string> { ParakeetTDTEngine::modelRepository() });
    ASSERT_EQ(rig.model().calls.size(), 1u);
    EXPECT_EQ(rig.model().calls[0].audio, std::vector<float>(79'840, 0.0f));
    EXPECT_EQ(rig.model().calls[0].sampleRate, 16'000);
    EXPECT_EQ(rig.engine->model(), rig.loader.model);
}

TEST(ParakeetTDTEngine, aFailedWarmUpStillStoresTheModelButAFailedLoadKeepsTheEarlierOne)
{
    ParakeetRig rig;
    rig.model().script.push_back([]() -> std::string { throw std::runtime_error("warm-up failed"); });
    rig.loadModel();
    EXPECT_EQ(rig.engine->model(), rig.loader.model);

    auto first = rig.loader.model;
    rig.loader.model = std::make_shared<FakeParakeetModel>();
    rig.loader.failure = std::make_exception_ptr(std::runtime_error("no network"));
    auto load = startCapturing(rig.loop, rig.engine->load({}));
    settle(rig.loop, rig.queue);
    ASSERT_TRUE(load.outcome->error);
    EXPECT_THROW(std::rethrow_exception(load.outcome->error), std::runtime_error);
    EXPECT_EQ(rig.engine->model(), first);
}

TEST(ParakeetTDTEngine, cutsAudioIntoPaddedWindowsAndJoinsTheNonEmptyTexts)
{
    struct Case {
        std::size_t samples;
        int rate;
        std::size_t windows;
        std::size_t realSamplesInLast;
    };
    const Case cases[] = {
        { 79'840, 16'000, 1, 79'840 },
        { 79'841, 16'000, 2, 1 },
        { 8'000, 8'000, 1, 16'000 }, // resampled to 16,000 samples first
        { 3 * 79'840, 16'000, 3, 79'840 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.samples << " samples at " << c.rate << " Hz");
        ParakeetRig rig;
        rig.loadModel();
        rig.model().answer({ "", "hello", "world" });
        auto call = rig.transcribe(std::vector<float>(c.samples, 0.5f), c.rate);
        settle(rig.loop, rig.queue);

        ASSERT_EQ(rig.model().calls.size(), c.windows);
        for (const auto& window : rig.model().calls) {
            EXPECT_EQ(window.audio.size(), ParakeetTDTEngine::windowLength);
            EXPECT_EQ(window.sampleRate, 16'000);
        }
        const auto& last = rig.model().calls.back().audio;
        EXPECT_FLOAT_EQ(last[c.realSamplesInLast - 1], 0.5f);
        if (c.realSamplesInLast < last.size()) {
            EXPECT_EQ(std::count(last.begin() + c.realSamplesInLast, last.end(), 0.0f),
                static_cast<long>(last.size() - c.realSamplesInLast));
        }
        ASSERT_TRUE(call.outcome->done);
        // Windows answer "", "hello", "world": empty texts are skipped, no text at all is a failure.
        const char* expected[] = { nullptr, "hello", "hello world" };
        if (const char* text = expected[c.windows - 1]) {
            ASSERT_TRUE(call.outcome->value);
            EXPECT_EQ(*call.outcome->value, text);
        } else {
            EXPECT_EQ(engineErrorKind(call.outcome->error), EngineError::Kind::transcriptionFailed);
        }
    }
}

TEST(ParakeetTDTEngine, failsWithoutModelWithoutSamplesAndStopsAtTheFirstFailingWindow)
{
    ParakeetRig rig;
    auto noModel = rig.transcribe(std::vector<float>(100, 0.1f));
    settle(rig.loop, rig.queue);
    EXPECT_EQ(engineErrorKind(noModel.outcome->error), EngineError::Kind::modelNotLoaded);

    rig.loadModel();
    auto empty = rig.transcribe({});
    settle(rig.loop, rig.queue);
    EXPECT_EQ(engineErrorKind(empty.outcome->error), EngineError::Kind::transcriptionFailed);
    EXPECT_TRUE(rig.model().calls.empty());

    rig.model().answer({ "one" });
    rig.model().script.push_back([]() -> std::string { throw std::invalid_argument("prediction failed"); });
    rig.model().answer({ "three" });
    auto failing = rig.transcribe(std::vector<float>(3 * 79'840, 0.1f), 16'000, "ja_JP");
    settle(rig.loop, rig.queue);
    ASSERT_TRUE(failing.outcome->error);
    EXPECT_THROW(std::rethrow_exception(failing.outcome->error), std::invalid_argument);
    EXPECT_EQ(rig.model().calls.size(), 2u);
}

TEST(ParakeetTDTEngine, theTimeLimitGrowsWithTheWindowCount)
{
    EXPECT_EQ(ParakeetTDTEngine::timeLimit(1), seconds(30));
    EXPECT_EQ(ParakeetTDTEngine::timeLimit(2), seconds(30));
    EXPECT_EQ(ParakeetTDTEngine::timeLimit(3), seconds(45));

    for (std::size_t windows : { 1u, 2u, 3u }) {
        SCOPED_TRACE(windows);
        ParakeetRig rig;
        rig.loadModel();
        auto call = rig.transcribe(std::vector<float>(windows * 79'840, 0.1f));
        rig.loop.runUntilIdle();
        const double limit = std::max(30.0, 15.0 * static_cast<double>(windows));
        rig.loop.advance(seconds(limit - 0.001));
        EXPECT_FALSE(call.outcome->done);
        rig.loop.advance(seconds(0.001));
        ASSERT_TRUE(call.outcome->done);
        EXPECT_EQ(engineErrorKind(call.outcome->error), EngineError::Kind::transcriptionTimeout);
        // The recognition that never started does not start later.
        rig.queue.runAll();
        EXPECT_TRUE(rig.model().calls.empty());
    }
}

TEST(ParakeetTDTEngine, aCallAfterATimeOutWaitsUntilTheSlowRecognitionHasEnded)
{
    ParakeetRig rig;
    rig.loadModel();
    rig.model().answer({ "late", "second call" });
    Tavrin::Testing::Started<std::string> second;
    // The first window is slow: 31 s pass while it runs, and the second call arrives meanwhile.
    rig.model().duringCall = [&](std::size_t index) {
        if (index != 0)
            return;
        rig.loop.advance(seconds(31));
        second = rig.transcribe(std::vector<float>(79'840, 0.2f));
        rig.loop.runUntilIdle();
        EXPECT_EQ(rig.queue.pendingCount(), 0u) << "the second call must not reach the recogniser yet";
    };
    auto first = rig.transcribe(std::vector<float>(2 * 79'840, 0.1f));
    rig.loop.runUntilIdle();
    rig.queue.runNext();

    ASSERT_TRUE(first.outcome->done);
    EXPECT_EQ(engineErrorKind(first.outcome->error), EngineError::Kind::transcriptionTimeout);
    EXPECT_FALSE(second.outcome->done);
    settle(rig.loop, rig.queue);

    ASSERT_TRUE(second.outcome->done);
    ASSERT_TRUE(second.outcome->value);
    EXPECT_EQ(*second.outcome->value, "second call");
    EXPECT_EQ(rig.model().mostActiveAtOnce, 1);
    // The timed-out call gave up after its first window.
    EXPECT_EQ(rig.model().calls.size(), 2u);
}

TEST(ParakeetTDTEngine, aWaitingCallTimesOutCleanlyWhenTheEarlierRecognitionOutlastsItsLimit)
{
    ParakeetRig rig;
    rig.loadModel();
    Tavrin::Testing::Started<std::string> second;
    rig.model().duringCall = [&](std::size_t index) {
        if (index != 0)
            return;
        second = rig.transcribe(std::vector<float>(79'840, 0.2f));
        rig.loop.runUntilIdle();
        rig.loop.advance(seconds(30));
    };
    rig.model().answer({ "first" });
    auto first = rig.transcribe(std::vector<float>(79'840, 0.1f));
    rig.loop.runUntilIdle();
    rig.queue.runNext();
    settle(rig.loop, rig.queue);

    EXPECT_EQ(engineErrorKind(first.outcome->error), EngineError::Kind::transcriptionTimeout);
    EXPECT_EQ(engineErrorKind(second.outcome->error), EngineError::Kind::transcriptionTimeout);
    EXPECT_EQ(rig.model().calls.size(), 1u) << "the abandoned second call never reached the recogniser";

    // The recogniser is free again afterwards.
    rig.model().duringCall = nullptr;
    rig.model().answer({ "again" });
    auto third = rig.transcribe(std::vector<float>(10, 0.3f));
    settle(rig.loop, rig.queue);
    ASSERT_TRUE(third.outcome->value);
    EXPECT_EQ(*third.outcome->value, "again");
}

TEST(ParakeetTDTEngine, releasingTheModelMakesLaterCallsFailWithModelNotLoaded)
{
    ParakeetRig rig;
    rig.loadModel();
    rig.engine->releaseModel();
    auto call = rig.transcribe(std::vector<float>(100, 0.1f));
    settle(rig.loop, rig.queue);
    EXPECT_EQ(engineErrorKind(call.outcome->error), EngineError::Kind::modelNotLoaded);
}
