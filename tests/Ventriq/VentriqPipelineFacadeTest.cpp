// VentriqPipelineFacadeTest.cpp - the facade over fake stages: a caller's cancellation stops its running
// transcription within one decoding step and the next call starts at once; the fields a host replaces,
// the task factory with a host's audio processor, and language detection from samples and from files.
#include "Ventriq/VentriqPipeline.h"

#include "Platform/Async/CancellationError.h"
#include "Support/PumpedLoop.h"
#include "Support/TemporaryFolder.h"
#include "Support/WavFile.h"
#include "Ventriq/Fakes/FakeSegmentSeeker.h"
#include "Ventriq/Fakes/FakeStages.h"
#include "Ventriq/Fakes/FakeTextDecoder.h"
#include "Ventriq/Fakes/FakeWhisperTokenizer.h"
#include "Ventriq/Transcription/TranscribeTask.h"
#include "Ventriq/Results/TranscriptionResult.h"
#include "Ventriq/Results/WhisperError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using CorvaneCore::ModelState;

namespace {

using CorvaneCore::ModelState;
using Ventriq::VentriqPipeline;
using Results = VentriqPipeline::Results;

// Records every window the facade's tasks pad through it.
class CountingAudioStage final : public Ventriq::AudioProcessing {
public:
    // Counts and then does the ordinary fitting, so the tasks still get proper windows.
    OutputType fitToWindowOutput(std::span<const float> samples, std::int64_t startAt, std::int64_t length) override
    {
        fits.fetch_add(1);
        return fitToWindow(samples, startAt, length);
    }
    // The capture half of the interface does nothing: it holds no samples, and the energy window
    // stays 20 whatever is set.
    std::vector<float> audioSamples() const override { return {}; }
    std::size_t audioSampleCount() const override { return 0; }
    void discardSamples(std::int64_t) override { }
    std::vector<float> relativeEnergyLevels() const override { return {}; }
    std::int64_t relativeEnergyWindow() const override { return 20; }
    void setRelativeEnergyWindow(std::int64_t) override { }
    void beginCapture(std::optional<Ventriq::AudioDeviceID>, BufferCallback) override { }
    void pauseCapture() override { }
    void stopCapture() override { }
    void resumeCapture(std::optional<Ventriq::AudioDeviceID>, BufferCallback) override { }

    // Atomic because a window may be fitted on the worker while the test reads on its own thread.
    std::atomic<int> fits { 0 };
};

// A facade whose language detections from samples are recorded before they run.
class RecordingPipeline final : public VentriqPipeline {
public:
    using VentriqPipeline::detectLanguage;
    using VentriqPipeline::VentriqPipeline;

    Platform::Async::Task<LanguageDetection> detectLanguage(std::vector<float> audioArray) override
    {
        // The length has to be read before the next line moves the samples away. As this is no
        // coroutine, it is recorded at the call and not when the task is awaited.
        detectedLengths.push_back(audioArray.size());
        return VentriqPipeline::detectLanguage(std::move(audioArray));
    }

    std::vector<std::size_t> detectedLengths;
};

// A facade on fake stages and a model folder of empty model folders: the load pass finds every file,
// loads nothing (no fake stage holds a model) and keeps the tokenizer the rig gives it.
struct FakeFacade {
    // The stages are shared with the pipeline, so a test can script them and read their counters
    // while the facade uses them.
    FakeFacade()
    {
        for (const char* name : { "MelSpectrogram", "AudioEncoder", "TextDecoder" })
            std::filesystem::create_directories(root.path() / (std::string(name) + ".mlmodelc"));
        Ventriq::VentriqConfig config;
        config.modelFolder = root.path().string();
        config.featureExtractor = mel;
        config.audioEncoder = encoder;
        config.textDecoder = decoder;
        config.segmentSeeker = seeker;
        config.audioProcessor = audioStage;
        config.prewarm = false;
        // Nothing is loaded during construction, so the first transcription or detection performs
        // the load, and a test can watch the state go from unloaded to loaded.
        config.load = false;
        pipeline = std::make_unique<RecordingPipeline>(config);
        pipeline->prepare(config);
        // Given to the facade alone; it passes the tokenizer on to the decoder, which the fields
        // test checks.
        pipeline->setTokenizer(tokenizer);
    }

    Tavrin::Testing::TemporaryFolder root;
    std::shared_ptr<Ventriq::Fakes::FakeWhisperTokenizer> tokenizer
        = std::make_shared<Ventriq::Fakes::FakeWhisperTokenizer>();
    std::shared_ptr<Ventriq::Fakes::FakeFeatureExtractor> mel
        = std::make_shared<Ventriq::Fakes::FakeFeatureExtractor>();
    std::shared_ptr<Ventriq::Fakes::FakeAudioEncoder> encoder = std::make_shared<Ventriq::Fakes::FakeAudioEncoder>();
    std::shared_ptr<Ventriq::Fakes::FakeSegmentSeeker> seeker = std::make_shared<Ventriq::Fakes::FakeSegmentSeeker>();
    std::shared_ptr<Ventriq::Fakes::FakeTextDecoder> decoder = std::make_shared<Ventriq::Fakes::FakeTextDecoder>();
    std::shared_ptr<CountingAudioStage> audioStage = std::make_shared<CountingAudioStage>();
    // Declared last and so destroyed first, while the folder and the fake stages still exist.
    std::unique_ptr<RecordingPipeline> pipeline;
};

// On failure `value` keeps its default, so `failure` has to be checked first. T must be
// default-constructible.
template <class T> struct Run {
    T value {};
    std::exception_ptr failure;
};

// Runs `body` as a task of `loop` and pumps until it is done; `self` receives the task's own handle
// before the body starts.
template <class T>
Run<T> runOn(Tavrin::Testing::PumpedLoop& loop, std::function<Platform::Async::Task<T>()> body,
    std::function<void(Platform::Async::TaskHandle)> self = {})
{
    Run<T> run;
    bool done = false;
    // The captures are references into this call. They stay valid because the lambda is a named
    // local and the function does not return before the pumping has ended.
    auto task = [&]() -> Platform::Async::Task<void> {
        try {
            if (self) {
                // Handed over before the body is made, so a decoding step can already cancel
                // through the handle.
                Platform::Async::TaskHandle handle = co_await Platform::Async::currentTask();
                self(handle);
            }
            // Called inside the try, so an error thrown while the task is being made is reported
            // like one thrown while it runs.
            auto started = body();
            run.value = co_await started;
        } catch (...) {
            run.failure = std::current_exception();
        }
        // Reached after success and failure alike; without it on the failing path the pumping
        // would not end.
        done = true;
    };
    auto handle = Platform::Async::startTask(loop, task());
    loop.pumpUntilDone([&] { return done; });
    return run;
}

// Always returns an error to compare. When there is none, or one of another type, it fails the
// test and returns a transcriptionFailed with no text, so the caller's own check can still run.
Ventriq::WhisperError whisperErrorOf(const std::exception_ptr& failure)
{
    // Rethrowing a null pointer is undefined, so this case is handled first.
    if (!failure) {
        ADD_FAILURE() << "no failure";
        return Ventriq::WhisperError::transcriptionFailed("");
    }
    try {
        std::rethrow_exception(failure);
    } catch (const Ventriq::WhisperError& error) {
        return error;
    } catch (...) {
    }
    ADD_FAILURE() << "not a WhisperError";
    return Ventriq::WhisperError::transcriptionFailed("");
}

TEST(VentriqPipelineFacade, aCancelledTranscriptionFreesTheWorkerWithinOneStepAndTheNextStartsAtOnce)
{
    Tavrin::Testing::PumpedLoop loop;
    FakeFacade rig;
    auto& pipeline = *rig.pipeline;
    rig.decoder->stepsPerDecode = 50;
    // 65 s: three windows of 50 steps each.
    const std::vector<float> audio(65 * 16000, 0.1f);

    // The handle is written on the loop's side and used from the worker inside onStep, so both
    // take this lock.
    std::mutex handleLock;
    Platform::Async::TaskHandle first;
    // -1 means no step seen yet; step numbers start at 0 and run on across decodes and calls.
    std::atomic<std::int64_t> firstStepOfSecondCall { -1 };
    std::atomic<bool> secondCall { false };
    rig.decoder->onStep = [&](std::int64_t step) {
        if (secondCall.load()) {
            // Made anew at each step, because a failed exchange overwrites it with the stored
            // value. Only the second call's first step is therefore kept.
            std::int64_t none = -1;
            firstStepOfSecondCall.compare_exchange_strong(none, step);
        } else if (step == 10) {
            std::lock_guard lock(handleLock);
            first.cancel(); // from the worker, in the middle of the first window's decoding
        }
    };
    const auto progressBefore = pipeline.progress();
    const auto cancelled = runOn<Results>(
        loop, [&] { return pipeline.transcribe(audio, Ventriq::DecodingOptions(), {}, {}); },
        [&](Platform::Async::TaskHandle handle) {
            std::lock_guard lock(handleLock);
            first = handle;
        });

    ASSERT_TRUE(cancelled.failure) << "the cancelled transcription ran to its end";
    EXPECT_THROW(std::rethrow_exception(cancelled.failure), Platform::Async::CancellationError);
    // Step 10 ran and cancelled; the next step's check ended the run: nothing more was decoded.
    EXPECT_EQ(rig.decoder->stepsRun(), 11);
    // Only the first of the three windows had its features computed.
    EXPECT_EQ(rig.mel->calls, 1);
    // The facade puts a new progress object in place of the one the cancelled run used.
    EXPECT_NE(pipeline.progress(), progressBefore);

    // Set before the second call starts, so its steps go to the recording branch of onStep and
    // cannot cancel.
    secondCall = true;
    const auto next
        = runOn<Results>(loop, [&] { return pipeline.transcribe(audio, Ventriq::DecodingOptions(), {}, {}); });
    ASSERT_FALSE(next.failure);
    ASSERT_EQ(next.value.size(), 1u);
    // The worker went straight to the second call: its first step directly follows the cancelled one's.
    EXPECT_EQ(firstStepOfSecondCall.load(), 11);
    // The 11 steps of the cancelled run, numbers 0 to 10, plus three whole windows of 50: 161.
    EXPECT_EQ(rig.decoder->stepsRun(), 11 + 3 * 50);
}

TEST(VentriqPipelineFacade, theFieldsAHostReplacesAreUsedAndTheModelStateIsReported)
{
    static_assert(Ventriq::Ventriq::audioSampleRate == 16000);
    // 160 samples at 16 kHz are 10 ms, so one time token of 0.02 s spans two hops.
    static_assert(Ventriq::Ventriq::melHopLength == 160);
    static_assert(Ventriq::Ventriq::timeTokenSeconds == 0.02f);

    Tavrin::Testing::PumpedLoop loop;
    FakeFacade rig;
    auto& pipeline = *rig.pipeline;
    EXPECT_EQ(rig.decoder->tokenizer(), rig.tokenizer); // the tokenizer setter reaches the decoder
    std::vector<std::pair<std::optional<ModelState>, ModelState>> changes;
    pipeline.setModelStateCallback(
        [&changes](std::optional<ModelState> from, ModelState to) { changes.emplace_back(from, to); });

    // A host's stages replace the configured ones; its audio stage pads every window.
    auto otherMel = std::make_shared<Ventriq::Fakes::FakeFeatureExtractor>();
    pipeline.setFeatureExtractor(otherMel);
    // `auto` makes a copy, so the change takes effect only when it is set back.
    auto compute = pipeline.modelCompute();
    compute.melCompute = Platform::ModelRuntime::MLComputeUnits::cpuOnly;
    pipeline.setModelCompute(compute);
    EXPECT_EQ(pipeline.modelCompute().melCompute, Platform::ModelRuntime::MLComputeUnits::cpuOnly);
    const auto run = runOn<Results>(loop,
        [&] { return pipeline.transcribe(std::vector<float>(40 * 16000, 0.1f), Ventriq::DecodingOptions(), {}, {}); });
    ASSERT_FALSE(run.failure);
    // 40 s make two windows, 30 s and 10 s. Each needs one feature pass and one fitting, hence 2
    // here and for the audio stage, and 0 for the replaced extractor.
    EXPECT_EQ(otherMel->calls, 2);
    EXPECT_EQ(rig.mel->calls, 0);
    EXPECT_EQ(rig.audioStage->fits, 2);
    // The load is started by the transcription itself, as the rig leaves the models unloaded. Each
    // change begins at the state the one before ended in.
    const std::vector<std::pair<std::optional<ModelState>, ModelState>> expected
        = { { ModelState::unloaded, ModelState::loading }, { ModelState::loading, ModelState::loaded } };
    EXPECT_EQ(changes, expected);

    // Without an audio stage of its own, a task fits its windows with a new processor.
    auto task = pipeline.makeTranscribeTask({}, std::make_shared<Ventriq::Progress>(), nullptr, rig.encoder, rig.mel,
        rig.seeker, rig.decoder, rig.tokenizer);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->run(std::vector<float>(16000, 0.1f), std::nullopt)->segments().size(), 1u);
    // Still the 2 from the run above: this task did not touch the rig's audio stage.
    EXPECT_EQ(rig.audioStage->fits, 2);

    // Another model folder: the next load looks there (and finds nothing).
    pipeline.setModelFolder(rig.root.path() / "elsewhere");
    // The models are loaded at this point, yet the load must look at the new folder and fail, not
    // keep to what it already has.
    EXPECT_THROW(pipeline.loadModels(false), Ventriq::WhisperError);
    pipeline.setTokenizerFolder(rig.root.path());
    EXPECT_EQ(pipeline.tokenizerFolder(), rig.root.path());
}

TEST(VentriqPipelineFacade, detectsTheLanguageOfSamplesAfterLoadingAndReportsWhatItCannot)
{
    Tavrin::Testing::PumpedLoop loop;
    FakeFacade rig;
    auto& pipeline = *rig.pipeline;
    using Detection = VentriqPipeline::LanguageDetection;
    const auto detect = [&](std::vector<float> samples) {
        // The samples are captured by copy, and each run of the body passes its own copy to the
        // facade.
        return runOn<Detection>(loop, [&pipeline, samples] { return pipeline.detectLanguage(samples); });
    };

    // Not multilingual: refused once the models are loaded.
    const auto english = detect(std::vector<float>(16000, 0.1f));
    EXPECT_EQ(whisperErrorOf(english.failure),
        Ventriq::WhisperError::decodingFailed("Language detection not supported for this model"));
    // The state is loaded although the detection failed, which shows that the load comes before
    // the question of languages.
    EXPECT_EQ(pipeline.modelState(), ModelState::loaded);

    rig.decoder->setIsModelMultilingual(true);
    const auto german = detect(std::vector<float>(16000, 0.1f));
    ASSERT_FALSE(german.failure);
    EXPECT_EQ(german.value.first, "de");
    EXPECT_EQ(german.value.second, (std::map<std::string, float> { { "de", -0.1f } }));

    // Empty audio is a failure of its own kind and does not reach the decoder's script.
    EXPECT_EQ(whisperErrorOf(detect({}).failure), Ventriq::WhisperError::transcriptionFailed("Audio samples are nil"));
    // An error of a foreign type becomes a WhisperError with a fixed message; the text "scripted"
    // is not passed on.
    rig.decoder->detectScript = [](std::size_t) -> Ventriq::DecodingResult { throw std::runtime_error("scripted"); };
    EXPECT_EQ(whisperErrorOf(detect(std::vector<float>(16000, 0.1f)).failure),
        Ventriq::WhisperError::decodingFailed("Language detection failed"));
}

TEST(VentriqPipelineFacade, detectsTheLanguageOfAFileFromItsFirstThirtySeconds)
{
    Tavrin::Testing::PumpedLoop loop;
    FakeFacade rig;
    rig.decoder->setIsModelMultilingual(true);
    auto& pipeline = *rig.pipeline;
    Tavrin::Testing::TemporaryFolder folder;
    // Writes a mono 16 kHz file of a constant level, so its length in samples is simply seconds ×
    // 16000.
    const auto wavOf = [&](const char* name, int seconds) {
        const auto path = (folder.path() / name).string();
        Tavrin::Testing::writeWavFile(path,
            Tavrin::Testing::WavFile { .sampleRate = 16000,
                .channels = 1,
                .samples = std::vector<std::int16_t>(static_cast<std::size_t>(seconds) * 16000, 1000) });
        return path;
    };
    using Detection = VentriqPipeline::LanguageDetection;
    for (const auto& path : { wavOf("two-minutes.wav", 120), wavOf("five-seconds.wav", 5) }) {
        const auto detected = runOn<Detection>(loop, [&pipeline, path] { return pipeline.detectLanguage(path); });
        ASSERT_FALSE(detected.failure);
        EXPECT_EQ(detected.value.first, "de");
    }
    // The file road ends in the overload for samples, where the lengths are recorded. Two minutes
    // are cut to 480000 samples, while five seconds stay 80000: short audio is not padded at this
    // point.
    EXPECT_EQ(pipeline.detectedLengths, (std::vector<std::size_t> { 30 * 16000, 5 * 16000 }));

    const auto missing = (folder.path() / "missing.wav").string();
    const auto failed = runOn<Detection>(loop, [&pipeline, missing] { return pipeline.detectLanguage(missing); });
    // A load error keeps its own kind and path and is not turned into the general detection
    // failure.
    EXPECT_EQ(whisperErrorOf(failed.failure),
        Ventriq::WhisperError::loadAudioFailed("Resource path does not exist " + missing));
}

} // namespace
