// VentriqPipelineTest.cpp - the facade built from the tiny-random variant folder: the application's
// configuration walks the model states and transcribes a 16 kHz array; a missing folder or model file
// fails with the engine's texts and sets the state back.
#include "Ventriq/VentriqPipeline.h"

#include "Platform/Audio/Fakes/FakeAudioCaptureBackend.h"
#include "Support/PumpedLoop.h"
#include "Support/TemporaryFolder.h"
#include "Support/WavFile.h"
#include "Ventriq/Networks/WhisperArchitectures.h"
#include "Ventriq/Audio/AudioProcessor.h"
#include "Ventriq/Networks/WhisperVariantFolder.h"
#include "Ventriq/Tokenizer/TokenizerLoading.h"
#include "Ventriq/Results/TranscriptionResult.h"
#include "Ventriq/Results/WhisperError.h"
#include "Ventriq/Stages/WhisperMLModel.h"
#include "Support/WhisperVariantFixture.h"

#include <gtest/gtest.h>

#include <utility>

using CorvaneCore::Logging;
using CorvaneCore::ModelState;

namespace {

using CorvaneCore::ModelState;
using StateChange = std::pair<std::optional<ModelState>, ModelState>;

// The facade's worker posts its replies into the test's loop, so the tests wait for them however long
// the machine takes (pumpUntilDone) instead of leaving the loop behind while the worker still runs.

const std::filesystem::path tinyRandomCheckpoint() { return Tavrin::Testing::fixturePath("whisper/tiny-random"); }

// One variant folder (with its tokenizer) for the whole run.
class PipelineVariantFolder {
public:
    // The members are built before this body runs, so folder() can already use m_root although it
    // is declared last.
    PipelineVariantFolder()
    {
        Tavrin::Testing::makeTinyRandomVariant(folder());
        audio = Tavrin::Testing::dictationSamples();
    }

    // The last path part is the same name that applicationConfig gives as the model.
    std::filesystem::path folder() const { return m_root.path() / "openai_whisper-tiny-random"; }

    // The static local is built on the first call, so a run filtered to tests that never call this
    // skips the cost. Every later caller gets the same folder, so a test that removes or damages
    // files must work on its own copy.
    static const PipelineVariantFolder& shared()
    {
        static const PipelineVariantFolder variant;
        return variant;
    }

    std::vector<float> audio;

private:
    Tavrin::Testing::TemporaryFolder m_root;
};

// What the application asks for: a local folder, prewarmed and loaded, nothing downloaded.
Ventriq::VentriqConfig applicationConfig(const std::optional<std::filesystem::path>& folder)
{
    Ventriq::VentriqConfig config;
    config.model = "openai_whisper-tiny-random";
    // Without a folder the field stays unset, which is how the tests reach the "Model folder is
    // not set." failure.
    if (folder)
        config.modelFolder = folder->string();
    config.prewarm = true;
    config.load = true;
    return config;
}

// The callback appends through a reference, so the vector must stay alive while the pipeline can
// still report a change. Only changes after this call are recorded, so it has to come before
// prepare.
std::vector<StateChange>* recordStates(Ventriq::VentriqPipeline& pipeline, std::vector<StateChange>& changes)
{
    pipeline.setModelStateCallback(
        [&changes](std::optional<ModelState> from, ModelState to) { changes.emplace_back(from, to); });
    return &changes;
}

TEST(VentriqPipeline, theApplicationsConfigurationPrewarmsThenLoadsTheModelsAndTheTokenizer)
{
    const auto& variant = PipelineVariantFolder::shared();
    Ventriq::VentriqPipeline pipeline(applicationConfig(variant.folder()));
    std::vector<StateChange> changes;
    recordStates(pipeline, changes);

    pipeline.prepare(applicationConfig(variant.folder()));

    // The whole sequence is compared, so an extra, missing or reordered change fails the test. The
    // prewarm pass must have ended before the load pass starts.
    const std::vector<StateChange> expected
        = { { ModelState::unloaded, ModelState::prewarming }, { ModelState::prewarming, ModelState::prewarmed },
              { ModelState::prewarmed, ModelState::loading }, { ModelState::loading, ModelState::loaded } };
    EXPECT_EQ(changes, expected);
    EXPECT_EQ(pipeline.modelFolder(), variant.folder());
    ASSERT_NE(pipeline.tokenizer(), nullptr);
    // The tests use logitsSize as the sign of a built decoder: it has a value after a load and
    // none after an unload or a prewarm alone.
    EXPECT_TRUE(pipeline.textDecoder()->logitsSize().has_value());
    const auto timings = pipeline.currentTimings();
    EXPECT_GT(timings.prewarmLoadTime, 0.0);
    EXPECT_GT(timings.decoderSpecializationTime, 0.0);
    EXPECT_GT(timings.decoderLoadTime, 0.0);
    // The total covers both passes and may hold other work too, hence "at least": with 0.2 s of
    // prewarming and 0.3 s of decoder loading it must be 0.5 s or more.
    EXPECT_GE(timings.modelLoading, timings.prewarmLoadTime + timings.decoderLoadTime);

    // Unloading keeps the tokenizer, so a second load pass skips it.
    const auto tokenizer = pipeline.tokenizer();
    pipeline.unloadModels();
    EXPECT_FALSE(pipeline.textDecoder()->logitsSize().has_value());
    // The argument chooses the pass: false loads the models, true only prewarms them.
    pipeline.loadModels(false);
    // This compares pointers, so a second tokenizer with the same contents would fail.
    EXPECT_EQ(pipeline.tokenizer(), tokenizer);
    EXPECT_EQ(pipeline.modelState(), ModelState::loaded);
}

TEST(VentriqPipeline, aCreatedFacadeTranscribesASixteenKilohertzArray)
{
    const auto& variant = PipelineVariantFolder::shared();
    // Locals are destroyed in reverse order, so declaring the loop before the facade keeps it
    // alive until the facade is gone.
    Tavrin::Testing::PumpedLoop loop;
    std::shared_ptr<Ventriq::Ventriq> facade;
    std::vector<std::shared_ptr<Ventriq::TranscriptionResult>> results;
    std::exception_ptr failure;
    bool done = false;
    // The coroutine reads its captures through this lambda object, not through copies in its own
    // frame. The lambda therefore needs a name and must live until the task is done; calling a
    // temporary one here would leave the references dangling after the first suspension.
    auto run = [&]() -> Platform::Async::Task<void> {
        try {
            facade = co_await Ventriq::Ventriq::create(applicationConfig(variant.folder()));
            // One attempt at temperature 0: random weights would otherwise fall back to sampled ones.
            Ventriq::DecodingOptions options(
                { .language = "en", .temperatureFallbackCount = 0, .withoutTimestamps = true });
            results = co_await facade->transcribe(variant.audio, options, {}, {});
        } catch (...) {
            failure = std::current_exception();
        }
        // Setting the flag after the try block ends the pumping on success and on failure alike;
        // set inside the block, an exception would leave the loop waiting.
        done = true;
    };
    auto handle = Platform::Async::startTask(loop, run());
    loop.pumpUntilDone([&] { return done; });

    ASSERT_FALSE(failure);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results.front()->segments().empty());
    EXPECT_EQ(results.front()->timings().totalEncodingRuns, 1);
}

TEST(VentriqPipeline, aMissingFolderOrModelFileFailsWithItsTextAndSetsTheStateBack)
{
    const auto& variant = PipelineVariantFolder::shared();
    Tavrin::Testing::TemporaryFolder scratch;
    const auto withoutEncoder = scratch.path() / "without-encoder";
    std::filesystem::copy(variant.folder(), withoutEncoder, std::filesystem::copy_options::recursive);
    // The model is a directory, so the removal has to be recursive. The other models stay in
    // place, so the error must name exactly this one.
    std::filesystem::remove_all(withoutEncoder / "AudioEncoder.mlmodelc");

    struct Case {
        const char* name;
        std::optional<std::filesystem::path> folder;
        std::string message;
        ModelState failingState;
    };
    // Prewarming is the first pass of this configuration, so both cases fail there and loading is
    // never reported. The second text is put together from the scratch path because that folder is
    // only known at run time.
    const Case cases[] = {
        { "no folder", std::nullopt, "Model folder is not set.", ModelState::prewarming },
        { "no encoder", withoutEncoder,
            "Model file not found at " + (withoutEncoder / "AudioEncoder.mlmodelc").string(), ModelState::prewarming },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Ventriq::VentriqPipeline pipeline(applicationConfig(testCase.folder));
        std::vector<StateChange> changes;
        recordStates(pipeline, changes);
        try {
            pipeline.prepare(applicationConfig(testCase.folder));
            // This records the failure without leaving the test, so the state checks below still
            // run. An exception of another type is not caught here and fails the test as a whole.
            ADD_FAILURE() << "loading succeeded";
        } catch (const Ventriq::WhisperError& error) {
            EXPECT_EQ(error.kind(), Ventriq::WhisperError::Kind::modelsUnavailable);
            EXPECT_STREQ(error.what(), testCase.message.c_str());
        }
        // Each case gives two changes, into the failing state and back: unloaded to prewarming,
        // then prewarming to unloaded.
        const std::vector<StateChange> expected
            = { { ModelState::unloaded, testCase.failingState }, { testCase.failingState, ModelState::unloaded } };
        EXPECT_EQ(changes, expected);
        EXPECT_EQ(pipeline.modelState(), ModelState::unloaded);
        // The file check comes before any load.
        EXPECT_FALSE(pipeline.textDecoder()->logitsSize().has_value());
    }
}

// Prewarming checks the folders and reads the weights ahead without building any network: weights the
// encoder could not be built from pass the prewarm pass and fail only the load.
TEST(VentriqPipeline, prewarmingChecksTheFoldersWithoutBuildingTheNetworks)
{
    const auto& variant = PipelineVariantFolder::shared();
    Tavrin::Testing::TemporaryFolder scratch;
    const auto folder = scratch.path() / "broken-weights";
    std::filesystem::copy(variant.folder(), folder, std::filesystem::copy_options::recursive);
    for (const auto& entry : std::filesystem::directory_iterator(folder / "AudioEncoder.mlmodelc")) {
        // A safetensors file starts with an 8-byte header length followed by the header text, so
        // 16 bytes keep the length and just 8 bytes of header. The file still exists under its
        // name, which is enough for prewarming but not for building the encoder.
        if (entry.path().extension() == ".safetensors")
            std::filesystem::resize_file(entry.path(), 16);
    }
    auto config = applicationConfig(folder);
    // With load off, prepare stops after the prewarm pass, so the cut weights are not parsed until
    // the explicit load below.
    config.load = false;
    Ventriq::VentriqPipeline pipeline(config);
    pipeline.prepare(config);
    EXPECT_EQ(pipeline.modelState(), ModelState::prewarmed);
    EXPECT_FALSE(pipeline.textDecoder()->logitsSize().has_value());
    EXPECT_ANY_THROW(pipeline.loadModels(false));

    // What the load would refuse for the folder itself, prewarming refuses too.
    std::filesystem::remove(folder / "AudioEncoder.mlmodelc" / "model.json");
    // The encoder's directory and its weight files are still there, so this shows that the check
    // looks inside the directory as well.
    EXPECT_ANY_THROW(pipeline.loadModels(true));
}

TEST(VentriqPipeline, creatingTheFacadePassesALoadFailureOn)
{
    Tavrin::Testing::PumpedLoop loop;
    std::exception_ptr failure;
    bool done = false;
    auto run = [&]() -> Platform::Async::Task<void> {
        try {
            co_await Ventriq::Ventriq::create(applicationConfig(std::nullopt));
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    };
    auto handle = Platform::Async::startTask(loop, run());
    loop.pumpUntilDone([&] { return done; });
    // Rethrowing turns the stored pointer back into a typed exception, so the check covers its
    // type and not just that something failed.
    EXPECT_THROW(std::rethrow_exception(failure), Ventriq::WhisperError);
}

TEST(VentriqPipeline, unloadingReportsBothStatesEvenWhenNothingWasLoaded)
{
    Ventriq::VentriqPipeline pipeline(Ventriq::VentriqConfig {});
    std::vector<StateChange> changes;
    recordStates(pipeline, changes);
    pipeline.unloadModels();
    // Unloading passes through both states instead of returning early, so an observer waiting for
    // unloaded hears it in this case too.
    const std::vector<StateChange> expected
        = { { ModelState::unloaded, ModelState::unloading }, { ModelState::unloading, ModelState::unloaded } };
    EXPECT_EQ(changes, expected);
}

} // namespace

namespace {

TEST(VentriqPipeline, clearingTheStateAndLettingTheFacadeGoStopTheRecording)
{
    const auto& variant = PipelineVariantFolder::shared();
    auto backend = std::make_shared<Platform::Audio::FakeAudioCaptureBackend>();
    backend->setDevices({ { 1, "Built-in", "alsa_input.builtin", 48000, 1, true, false } });
    auto processor = std::make_shared<Ventriq::AudioProcessor>(backend);
    auto config = applicationConfig(variant.folder());
    // The test and the pipeline share the processor, so it can still be questioned after the
    // pipeline is destroyed.
    config.audioProcessor = processor;
    // Held by pointer so that the destructor can be run in the middle of the test.
    auto pipeline = std::make_unique<Ventriq::VentriqPipeline>(config);
    EXPECT_EQ(pipeline->audioProcessor(), processor);
    pipeline->prepare(config);
    // A loading time above zero is needed first; otherwise the zeros after clearState would prove
    // nothing.
    ASSERT_GT(pipeline->currentTimings().modelLoading, 0.0);

    processor->beginCapture(std::nullopt, nullptr);
    pipeline->clearState();
    EXPECT_FALSE(processor->hasRecordingEngine());
    const auto cleared = pipeline->currentTimings();
    EXPECT_EQ(cleared.modelLoading, 0.0);
    EXPECT_EQ(cleared.prewarmLoadTime, 0.0);
    EXPECT_EQ(cleared.tokenizerLoadTime, 0.0);
    // The models stay loaded: only the running figures start again.
    EXPECT_EQ(pipeline->modelState(), ModelState::loaded);

    // clearState ended the first capture, so a second one is started to give the destructor
    // something to stop.
    processor->beginCapture(std::nullopt, nullptr);
    // The test's own reference keeps the processor alive here, so the recording can only end
    // because the pipeline's destructor stops it, not because the processor goes away.
    pipeline.reset();
    EXPECT_FALSE(processor->hasRecordingEngine());
    EXPECT_FALSE(backend->stream(1).isRunning());
}

TEST(VentriqPipeline, theTokenizerIsFoundInTheHubLayoutBelowTheModelFolderWithoutAnyRequest)
{
    Tavrin::Testing::TemporaryFolder scratch;
    const auto folder = scratch.path() / "openai_whisper-tiny-random";
    Ventriq::Networks::registerWhisperArchitectures();
    Ventriq::Networks::WhisperVariantFolder::make(tinyRandomCheckpoint(), folder);
    // The checkpoint's vocabulary and width, as the loaded models report them.
    const auto model = Ventriq::detectModelVariant(51865, 64);
    // The layout has to fit the vocabulary: 51865 entries is the multilingual Whisper size, while
    // the English-only models have 51864. The repository name comes from the detected variant, so
    // the files lie where a lookup for that variant goes.
    Tavrin::Testing::writeWhisperTokenizer(
        folder / "models" / Ventriq::tokenizerRepository(model), Tavrin::Testing::WhisperLayout::multilingual);

    auto config = applicationConfig(folder);
    // No tokenizer in the hub location, and no hub within reach: only the folder below the model folder
    // can give it.
    config.tokenizerFolder = scratch.path() / "tokenizers";
    Ventriq::VentriqPipeline pipeline(config);
    pipeline.prepare(config);

    EXPECT_EQ(pipeline.modelState(), ModelState::loaded);
    ASSERT_NE(pipeline.tokenizer(), nullptr);
    // The test never creates this folder, so its absence shows that the lookup stored nothing in
    // the hub location.
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "tokenizers" / "models"));
}

} // namespace

namespace {

TEST(VentriqPipeline, aBareConfigurationGivesAnUnloadedFacadeWhoseLogLevelFollowsVerbose)
{
    using CorvaneCore::Logging;
    struct Case {
        bool verbose;
        Logging::LogLevel asked;
        Logging::LogLevel expected;
    };
    // With verbose off the asked level is ignored and becomes none. The two verbose rows ask for
    // different levels, which shows that the level is passed through and not fixed at debug.
    const Case cases[] = {
        { false, Logging::LogLevel::debug, Logging::LogLevel::none },
        { true, Logging::LogLevel::debug, Logging::LogLevel::debug },
        { true, Logging::LogLevel::error, Logging::LogLevel::error },
    };
    // The log level belongs to the whole process, so it is kept here and put back after the loop;
    // otherwise later tests would run with the last case's error level.
    const auto before = Logging::shared().logLevel();
    for (const auto& testCase : cases) {
        Ventriq::VentriqConfig config;
        config.verbose = testCase.verbose;
        config.logLevel = testCase.asked;
        Ventriq::VentriqPipeline pipeline(config);
        // Nothing named, nothing downloaded: no folder, and preparing loads nothing.
        pipeline.prepare(config);
        EXPECT_EQ(Logging::shared().logLevel(), testCase.expected);
        EXPECT_EQ(pipeline.modelFolder(), std::nullopt);
        EXPECT_EQ(pipeline.modelState(), ModelState::unloaded);
        EXPECT_EQ(pipeline.tokenizer(), nullptr);
        // The configuration names no audio processor, so the pipeline has to supply one itself.
        EXPECT_NE(pipeline.audioProcessor(), nullptr);
    }
    Logging::shared().setLogLevel(before);
}

} // namespace
