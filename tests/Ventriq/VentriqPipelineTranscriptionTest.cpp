// VentriqPipelineTranscriptionTest.cpp - what a transcription of the facade does before it runs: models
// that are not loaded are loaded first (and their load error ends it), and a cancelled caller starts
// nothing. The whole-network case is left out of the ThreadSanitizer run by name (Makefile): minutes
// of one thread's arithmetic there. The facade's progress object is replaced after a cancelled caller and after a run
// that finishes it.
#include "Ventriq/VentriqPipeline.h"

#include "Platform/Async/CancellationError.h"
#include "Support/PumpedLoop.h"
#include "Support/TemporaryFolder.h"
#include "Ventriq/Results/WhisperError.h"
#include "Support/WhisperVariantFixture.h"

#include <gtest/gtest.h>

#include <utility>

using CorvaneCore::ModelState;

namespace {

using CorvaneCore::ModelState;
using ModelStateChange = std::pair<std::optional<ModelState>, ModelState>;
using Results = std::vector<std::shared_ptr<Ventriq::TranscriptionResult>>;

// A facade on `folder` (none: no model folder) that loads nothing when it is made.
Ventriq::VentriqConfig unloadedConfig(const std::optional<std::filesystem::path>& folder)
{
    Ventriq::VentriqConfig config;
    config.model = "openai_whisper-tiny-random";
    if (folder)
        config.modelFolder = folder->string();
    config.prewarm = false;
    config.load = false;
    return config;
}

struct TranscriptionRun {
    Results results;
    std::exception_ptr failure;
};

// Transcribes `audio` on `pipeline` from a task of `loop`; `cancelFirst` cancels that task before. The
// loop must outlive the pipeline, whose worker may still be inside a post to it when the task is done.
TranscriptionRun transcribeOn(Tavrin::Testing::PumpedLoop& loop, Ventriq::VentriqPipeline& pipeline,
    std::vector<float> audio, bool cancelFirst = false)
{
    TranscriptionRun run;
    bool done = false;
    auto body = [&]() -> Platform::Async::Task<void> {
        try {
            if (cancelFirst) {
                Platform::Async::TaskHandle self = co_await Platform::Async::currentTask();
                self.cancel();
            }
            // One attempt at temperature 0: random weights would otherwise fall back to sampled ones.
            Ventriq::DecodingOptions options(
                { .language = "en", .temperatureFallbackCount = 0, .withoutTimestamps = true });
            auto transcribing = pipeline.transcribe(std::move(audio), options, {}, {});
            run.results = co_await transcribing;
        } catch (...) {
            run.failure = std::current_exception();
        }
        done = true;
    };
    auto handle = Platform::Async::startTask(loop, body());
    loop.pumpUntilDone([&] { return done; });
    return run;
}

TEST(VentriqPipelineTranscription, aFailedLoadOnDemandEndsTheTranscriptionAndACancelledCallerStartsNothing)
{
    Tavrin::Testing::PumpedLoop loop;
    Ventriq::VentriqPipeline pipeline(unloadedConfig(std::nullopt));
    std::vector<ModelStateChange> changes;
    pipeline.setModelStateCallback(
        [&changes](std::optional<ModelState> from, ModelState to) { changes.emplace_back(from, to); });

    // Cancelled first: no load is tried.
    const auto cancelled = transcribeOn(loop, pipeline, std::vector<float>(16000, 0.0f), true);
    EXPECT_THROW(std::rethrow_exception(cancelled.failure), Platform::Async::CancellationError);
    EXPECT_TRUE(changes.empty());

    // Without a model folder the load fails; its error, not a crash on the missing tokenizer, ends the call.
    const auto failed = transcribeOn(loop, pipeline, std::vector<float>(16000, 0.0f));
    ASSERT_TRUE(failed.failure);
    try {
        std::rethrow_exception(failed.failure);
    } catch (const Ventriq::WhisperError& error) {
        EXPECT_EQ(error.kind(), Ventriq::WhisperError::Kind::modelsUnavailable);
        EXPECT_STREQ(error.what(), "Model folder is not set.");
    }
    const std::vector<ModelStateChange> expected
        = { { ModelState::unloaded, ModelState::loading }, { ModelState::loading, ModelState::unloaded } };
    EXPECT_EQ(changes, expected);
    EXPECT_EQ(pipeline.tokenizer(), nullptr);
}

TEST(VentriqPipelineTranscription, aCancelledCallerLeavesAFreshProgressObjectAndAFailedLoadLeavesItUntouched)
{
    Tavrin::Testing::PumpedLoop loop;
    Ventriq::VentriqPipeline pipeline(unloadedConfig(std::nullopt));
    const auto first = pipeline.progress();
    ASSERT_NE(first, nullptr);

    // The load fails before any child is added.
    const auto failed = transcribeOn(loop, pipeline, std::vector<float>(16000, 0.0f));
    ASSERT_TRUE(failed.failure);
    EXPECT_EQ(pipeline.progress(), first);
    EXPECT_EQ(first->totalUnitCount(), 0);

    const auto cancelled = transcribeOn(loop, pipeline, std::vector<float>(16000, 0.0f), true);
    EXPECT_THROW(std::rethrow_exception(cancelled.failure), Platform::Async::CancellationError);
    const auto second = pipeline.progress();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->totalUnitCount(), 0);
}

// The progress checks share this run: a whole-network run is minutes under ThreadSanitizer.
TEST(VentriqPipeline, aFacadeMadeWithoutLoadingLoadsItsModelsOnTheFirstTranscriptionAndLeavesAFreshProgressObject)
{
    Tavrin::Testing::TemporaryFolder root;
    const auto folder = root.path() / "openai_whisper-tiny-random";
    Tavrin::Testing::makeTinyRandomVariant(folder);
    auto audio = Tavrin::Testing::dictationSamples();
    audio.resize(std::min<std::size_t>(audio.size(), 3 * 16000));

    Tavrin::Testing::PumpedLoop loop;
    Ventriq::VentriqPipeline pipeline(unloadedConfig(folder));
    pipeline.prepare(unloadedConfig(folder));
    ASSERT_EQ(pipeline.modelState(), ModelState::unloaded);
    std::vector<ModelStateChange> changes;
    pipeline.setModelStateCallback(
        [&changes](std::optional<ModelState> from, ModelState to) { changes.emplace_back(from, to); });

    const auto before = pipeline.progress();

    const auto run = transcribeOn(loop, pipeline, audio);

    ASSERT_FALSE(run.failure);
    ASSERT_EQ(run.results.size(), 1u);
    EXPECT_EQ(run.results.front()->timings().totalEncodingRuns, 1);
    const std::vector<ModelStateChange> expected
        = { { ModelState::unloaded, ModelState::loading }, { ModelState::loading, ModelState::loaded } };
    EXPECT_EQ(changes, expected);
    EXPECT_NE(pipeline.tokenizer(), nullptr);
    // The run's child stood for the one unit of the total and finished it; a fresh object took its place.
    EXPECT_EQ(before->totalUnitCount(), 1);
    EXPECT_TRUE(before->isFinished());
    EXPECT_DOUBLE_EQ(before->fractionCompleted(), 1.0);
    const auto after = pipeline.progress();
    EXPECT_NE(after, before);
    EXPECT_EQ(after->totalUnitCount(), 0);
}

} // namespace
