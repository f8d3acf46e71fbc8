// RecordingTaskTest.cpp - the recording task of the session controller: capture start failures, the route
// to the engine by its mode and the voice-activity model, the rescue window fed by the tee, and the
// folding of a streaming engine's results into the two texts.
#include "Support/DictationTestRig.h"
#include "Support/ChunkingTestSupport.h"
#include "TavrinMac/Transcription/StreamingSpeechObservation.h"
#include "Support/SileroTestSupport.h"

#include <cmath>
#include <limits>

using namespace Tavrin::Testing;
using Platform::Audio::AudioBackendError;
using Platform::Audio::ChannelLayout;
using Platform::Audio::CommonFormat;
using Platform::Audio::FakeAudioCaptureBackend;
using Property = MacRecordingCoordinator::Property;
using TavrinMac::EngineTranscriptionMode;
using TavrinMac::TranscriptionResult;

namespace {

// The two flags mark the text as not final and as a status. The folding tests expect such a result
// to reach statusMessage and to leave the settled text and the tail as they were.
TranscriptionResult statusResult(std::string text) { return { std::move(text), false, true }; }

// The result of make is dereferenced unchecked, so a caller must pass a rate and channel count
// that make accepts, such as 48000 and 2.
AudioFormat int16Planar(double rate, std::uint32_t channels)
{
    return *AudioFormat::make(CommonFormat::int16, rate, channels, ChannelLayout::planar);
}

// Counts frames rather than buffers, so a test can check an amount of audio without knowing how it
// was cut up. An empty deque gives 0.
std::int64_t framesIn(const std::deque<SharedAudioPCMBuffer>& buffers)
{
    std::int64_t frames = 0;
    for (const SharedAudioPCMBuffer& buffer : buffers)
        frames += buffer->frameLength();
    return frames;
}

} // namespace

// --- capture start ------------------------------------------------------------------------------------

TEST(RecordingTask, aFailedCaptureStartEndsInCaptureFailedWithTheBackendsMessageAndStopsCapture)
{
    struct Case {
        AudioBackendError::Kind kind;
        std::string message;
    };
    const Case cases[] = {
        { AudioBackendError::Kind::streamFailed, "The microphone could not be opened." },
        { AudioBackendError::Kind::deviceUnavailable, "The selected microphone is not available." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        DictationRig rig;
        MacRecordingCoordinator& coordinator = rig.start(std::make_shared<ScriptedStreamingEngine>(rig.loop));
        FakeAudioCaptureBackend::StartScript script;
        script.outcome = FakeAudioCaptureBackend::StartScript::Outcome::fail;
        script.errorKind = c.kind;
        script.errorMessage = c.message;
        // The failure must be scripted before startDictation, because that call is what makes the
        // coordinator start capture.
        rig.backend.scriptStart(script);
        // Read before the dictation so that the check below measures a difference and does not
        // depend on the counter's starting value.
        const std::int64_t generation = coordinator.audioCaptureService().startGeneration();

        // This capture never comes up, so the test waits on the coordinator's state instead of on
        // running capture.
        rig.startDictation(/*waitForCapture=*/false);
        ASSERT_TRUE(rig.pumpUntil([&] { return coordinator.state().kind() != Kind::recording; }));

        EXPECT_EQ(coordinator.state(), State::error(RecordingError::captureFailed(c.message)));
        EXPECT_EQ(coordinator.state().error()->message(), "Recording failed: " + c.message);
        // The hook sees exactly two states, recording and then the error. A processing state in
        // between, or a repeated error, would fail here.
        EXPECT_EQ(rig.hookCalls, (std::vector<State> { State::recording(), coordinator.state() }));
        // Starting capture alone does not account for a rise of 2; the failed start has to be
        // followed by a stop that moves the counter as well.
        EXPECT_EQ(coordinator.audioCaptureService().startGeneration(), generation + 2) << "capture was not stopped";
        EXPECT_FALSE(coordinator.audioCaptureService().isRecording());
        EXPECT_TRUE(rig.tones.events().empty()) << "the start tone played for a capture that never ran";
        EXPECT_FALSE(coordinator.resultTask());
        EXPECT_FALSE(coordinator.rescueAudio()) << "nothing was captured, so nothing is offered";
    }
}

// --- routing by the engine's mode ---------------------------------------------------------------------

class RecordingRouting : public ::testing::Test {
protected:
    // The model is loaded once and shared by the routing tests. Each test hands it to its own rig,
    // and the teardown drops the suite's reference after the last one.
    static void SetUpTestSuite() { model = Tavrin::Testing::loadModel(SpeechVAD::SileroVADEngine::coreml); }
    static void TearDownTestSuite() { model.reset(); }
    static inline std::shared_ptr<SpeechVAD::SileroVADModel> model;
};

TEST_F(RecordingRouting, aBatchEngineWithTheModelLoadedIsFedThroughTheChunker)
{
    DictationRig rig;
    // Must be set before rig.start, because the load happens while the coordinator is being
    // created.
    rig.vadModel = model;
    MacRecordingCoordinator& coordinator = rig.start(std::make_shared<Tavrin::Testing::FakeBatchEngine>());
    ASSERT_EQ(rig.manager->vad(), model) << "the model did not load at creation";

    rig.startDictation();
    // The result task appearing is the sign that the route has been chosen, so the transcriber and
    // the observation are not inspected before it.
    ASSERT_TRUE(rig.pumpUntil([&] { return static_cast<bool>(coordinator.resultTask()); }));
    EXPECT_NE(coordinator.activeTranscriber(), nullptr);
    EXPECT_EQ(coordinator.streamingSpeechObservation(), nullptr);
    // The single load counted here is the one at creation; starting the dictation must not add a
    // second.
    EXPECT_EQ(rig.vadLoads, 1) << "a loaded model is not loaded again";

    rig.stop();
    EXPECT_EQ(coordinator.activeTranscriber(), nullptr) << "stop lets go of the chunker";
    // Capture has ended once the chunker's results have.
    EXPECT_TRUE(rig.pumpUntil([&] { return coordinator.resultStreamFinished(); }));
}

TEST_F(RecordingRouting, aBatchEngineWithoutTheModelGetsNoChunkerAndLoadsTheModelForTheNextDictation)
{
    DictationRig rig;
    // The load at creation finds too little space and is not retried.
    rig.systemInfo.availableBytes = 0;
    MacRecordingCoordinator& coordinator = rig.start(std::make_shared<Tavrin::Testing::FakeBatchEngine>());
    ASSERT_EQ(rig.vadLoads, 0);
    ASSERT_EQ(rig.manager->vad(), nullptr);
    // Space and model are supplied only after creation. The load count is still 0 at this point,
    // so the load seen below can only come from starting the recording.
    rig.systemInfo.availableBytes = 100'000'000'000;
    rig.vadModel = model;

    rig.startDictation();
    ASSERT_TRUE(rig.pumpUntil([&] { return static_cast<bool>(coordinator.resultTask()); }));
    // The model is present by the time of these checks, yet this dictation still has no chunker: a
    // model that arrives during a recording does not change the route already taken.
    EXPECT_EQ(coordinator.activeTranscriber(), nullptr);
    EXPECT_EQ(coordinator.streamingSpeechObservation(), nullptr);
    EXPECT_EQ(rig.vadLoads, 1) << "the recording did not start a load of the model";
    EXPECT_EQ(rig.manager->vad(), model);
    EXPECT_EQ(coordinator.state(), State::recording());

    // Capture has ended once the whole recording went its way.
    rig.stop();
    ASSERT_TRUE(rig.pumpUntil([&] { return coordinator.resultStreamFinished(); }));
    rig.advance(1.0);
    // The second dictation may begin only after the first has left processing.
    ASSERT_NE(coordinator.state(), State::processing());

    rig.startDictation();
    // Both conditions are needed. The first dictation left resultStreamFinished true, and its task
    // may still be set, so waiting for a task alone could succeed before the new recording has
    // taken its route.
    ASSERT_TRUE(rig.pumpUntil([&] { return !coordinator.resultStreamFinished() && coordinator.resultTask(); }));
    EXPECT_NE(coordinator.activeTranscriber(), nullptr) << "the next dictation uses the model";
    rig.stop();
    EXPECT_TRUE(rig.pumpUntil([&] { return coordinator.resultStreamFinished(); }));
}

TEST(RecordingTask, aStreamingEngineWithoutTheModelReadsTheTeeUnwatched)
{
    StreamingDictation dictation;
    dictation.begin();
    MacRecordingCoordinator& coordinator = dictation.coordinator;
    ASSERT_NE(coordinator.streamingSpeechObservation(), nullptr);
    EXPECT_FALSE(coordinator.streamingSpeechObservation()->isMonitoring());
    // Without a model nothing can detect speech, so the observation reports speech as seen. A
    // missing model therefore does not make a dictation look silent.
    EXPECT_TRUE(coordinator.streamingSpeechObservation()->sawSpeech());
    EXPECT_EQ(coordinator.activeTranscriber(), nullptr);

    dictation.rig.deliver(constantBuffers(1.0));
    // Everything the window kept reached the engine, in the capture format.
    EXPECT_EQ(framesIn(coordinator.capturedRescue().buffers()), 48000);
    // The engine and the rescue window are fed the same deliveries, so their buffer counts agree
    // although the window holds 16-bit copies and the engine reads the float capture format.
    EXPECT_EQ(dictation.engine->buffersRead, coordinator.capturedRescue().buffers().size());
    ASSERT_EQ(dictation.engine->formats.size(), 1u);
    EXPECT_EQ(dictation.engine->formats[0], AudioFormat::standard(48000, 2));
}

// --- the rescue window ------------------------------------------------------------------------------

TEST(RecordingTask, aFloatStereoCaptureIsKeptAs16BitAndOfferedWhenNoTextCame)
{
    StreamingDictation dictation;
    dictation.begin();
    MacRecordingCoordinator& coordinator = dictation.coordinator;
    const AudioFormat rescueFormat = int16Planar(48000, 2);
    // The window's format is already set once the dictation has begun, before any audio is
    // delivered.
    EXPECT_EQ(coordinator.capturedRescue().format(), rescueFormat);

    dictation.rig.deliver(constantBuffers(1.0, 0.5f));
    // Guards the loop below, which would pass without checking anything if the window were empty.
    ASSERT_FALSE(coordinator.capturedRescue().buffers().empty());
    EXPECT_EQ(coordinator.capturedRescue().frameCount(), 48000);
    for (const SharedAudioPCMBuffer& kept : coordinator.capturedRescue().buffers()) {
        ASSERT_EQ(kept->format(), rescueFormat);
        for (std::uint32_t channel = 0; channel < 2; ++channel) {
            // 0.5 * 32767 is 16383.5, and the conversion cuts the fraction off instead of rounding
            // up, which gives 16383.
            for (std::int16_t sample : kept->int16Channel(channel))
                ASSERT_EQ(sample, 16383) << "channel " << channel;
        }
    }
    EXPECT_FALSE(coordinator.rescueAudio()) << "offered before the dictation failed";

    dictation.rig.stop();
    dictation.finish();
    // The scripted engine was given no results to send, so the dictation ends without text, and
    // that is the condition for offering the audio.
    EXPECT_EQ(coordinator.state(), State::error(RecordingError::noTextRecognized()));
    ASSERT_TRUE(coordinator.rescueAudio());
    EXPECT_EQ(coordinator.rescueAudio()->format, rescueFormat);
    // The sizes must match before the loop indexes both lists. The loop then compares the buffer
    // handles themselves, so the offer holds the same buffers as the window, in the same order.
    ASSERT_EQ(coordinator.rescueAudio()->buffers.size(), coordinator.capturedRescue().buffers().size());
    for (std::size_t i = 0; i < coordinator.rescueAudio()->buffers.size(); ++i)
        EXPECT_EQ(coordinator.rescueAudio()->buffers[i], coordinator.capturedRescue().buffers()[i]);
}

TEST(RecordingTask, rescueCopyScalesFloatSamplesTo16Bit)
{
    // Values are limited to -1.0 to 1.0, scaled by 32767 and cut towards zero: 0.99999 gives
    // 32766.67 and becomes 32766, while -1.5 is limited to -1.0 and becomes -32767, so -32768 does
    // not occur. NaN maps to 32767.
    const std::vector<std::pair<float, std::int16_t>> samples {
        { 1.0f, 32767 },
        { -1.5f, -32767 },
        { 0.99999f, 32766 },
        { std::numeric_limits<float>::quiet_NaN(), 32767 },
        { 0.5f, 16383 },
        { -0.5f, -16383 },
        { 0.0f, 0 },
        { std::numeric_limits<float>::infinity(), 32767 },
        { -std::numeric_limits<float>::infinity(), -32767 },
    };
    // Sixteen frames are allocated but only nine are used, so the length check on the copy shows
    // that it follows the frame length and not the capacity.
    auto buffer = AudioPCMBuffer::create(AudioFormat::standard(48000, 2), 16);
    buffer->setFrameLength(static_cast<AudioPCMBuffer::FrameCount>(samples.size()));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        buffer->floatChannel(0)[i] = samples[i].first;
        // The second channel holds the negated samples, so a copy that mixed up the channels or
        // filled both from the first would be noticed.
        buffer->floatChannel(1)[i] = -samples[i].first;
    }
    const SharedAudioPCMBuffer captured = std::move(buffer);

    const SharedAudioPCMBuffer copy = MacRecordingCoordinator::rescueCopy(captured, int16Planar(48000, 2));
    ASSERT_NE(copy, captured);
    EXPECT_EQ(copy->format(), int16Planar(48000, 2));
    ASSERT_EQ(copy->frameLength(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(samples[i].first);
        EXPECT_EQ(copy->int16Channel(0)[i], samples[i].second);
        const float negated = -samples[i].first;
        // NaN has to be tested first: it fails every ordered comparison, would pass through
        // std::max unchanged, and converting it to an integer is undefined. For the -1.5 entry the
        // negated value is 1.5, which takes the first branch and gives 32767.
        const std::int16_t expected = std::isnan(negated) || negated >= 1.0f
            ? 32767
            : static_cast<std::int16_t>(std::max(negated, -1.0f) * 32767.0f);
        EXPECT_EQ(copy->int16Channel(1)[i], expected);
    }
    // A capture that is not float is kept as it came.
    EXPECT_EQ(MacRecordingCoordinator::rescueCopy(copy, int16Planar(48000, 2)), copy);
}

TEST(RecordingTask, anEmptyBufferEntersTheWindowWithoutFramesAndNoFormatMeansNoRescue)
{
    DictationRig rig;
    MacRecordingCoordinator& coordinator = rig.start(std::make_shared<ScriptedStreamingEngine>(rig.loop));
    auto empty = AudioPCMBuffer::create(int16Planar(48000, 2), 0);
    // The buffer is appended directly, without starting a dictation, which is how the window comes
    // to hold a buffer while having no format.
    coordinator.appendRescueBuffer(std::move(empty));
    EXPECT_EQ(coordinator.capturedRescue().buffers().size(), 1u);
    EXPECT_EQ(coordinator.capturedRescue().frameCount(), 0);

    // The window has buffers but no format (no tee ever ran): nothing to offer.
    coordinator.preserveRescueAudio();
    EXPECT_FALSE(coordinator.rescueAudio());
}

// --- the text time-out ------------------------------------------------------------------------------

// --- result folding ------------------------------------------------------------------------------------

TEST(ResultFolding, partialResultsExtendOrReplaceTheSettledText)
{
    // Both strings read "café", but the first stores the last letter as one code point in two
    // bytes and the second as "e" plus a combining accent. That makes 5 bytes against 6, so
    // cutting the partial at the settled text's byte length would split the accent. The tail must
    // start after the partial's own 6 bytes.
    const std::string composed = "caf\xC3\xA9";
    const std::string decomposed = "cafe\xCC\x81";
    struct Case {
        const char* name;
        std::vector<TranscriptionResult> results;
        std::string settled;
        std::string tail;
        std::optional<std::string> status;
    };
    // In the first row "Hello" is settled and the partial "Hello world" begins with it, so the
    // tail is the remainder " world", space included. "Yellow world" does not begin with "Hello",
    // so the settled text is emptied and the whole partial becomes the tail.
    const Case cases[] = {
        { "partial after final keeps the settled text and the leading space",
            { finalResult("Hello"), partialResult("Hello world") }, "Hello", " world", std::nullopt },
        { "partial not beginning with the settled text replaces it",
            { finalResult("Hello"), partialResult("Yellow world") }, "", "Yellow world", std::nullopt },
        { "partials alone are all tail", { partialResult("one"), partialResult("one two") }, "", "one two",
            std::nullopt },
        { "a final replaces, never appends", { finalResult("one"), finalResult("two") }, "two", "", std::nullopt },
        { "a final clears the tail", { finalResult("one"), partialResult("one two"), finalResult("one two three") },
            "one two three", "", std::nullopt },
        { "an empty final clears both", { finalResult("Hello"), partialResult("Hello there"), finalResult("") }, "", "",
            std::nullopt },
        { "a canonically equivalent prefix matches", { finalResult(composed), partialResult(decomposed + " au lait") },
            composed, " au lait", std::nullopt },
        { "a status is kept until the next text", { partialResult("a"), statusResult("Downloading speech data") }, "",
            "a", std::string("Downloading speech data") },
        { "the next text clears the status", { partialResult("a"), statusResult("Downloading"), partialResult("a b") },
            "", "a b", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh dictation for each row keeps the texts and status of one case out of the next.
        StreamingDictation dictation;
        dictation.begin();
        for (const TranscriptionResult& result : c.results)
            dictation.send(result);
        EXPECT_EQ(dictation.coordinator.finalizedTranscriptionText(), c.settled);
        EXPECT_EQ(dictation.coordinator.volatileTranscriptionText(), c.tail);
        EXPECT_EQ(dictation.coordinator.statusMessage(), c.status);
        // The stream must still be open when the values are read, because its end clears the
        // status that one of the rows expects to find.
        EXPECT_FALSE(dictation.coordinator.resultStreamFinished());
    }
}

TEST(ResultFolding, aStatusBetweenPartialsChangesOnlyTheStatusMessage)
{
    StreamingDictation dictation;
    dictation.begin();
    dictation.send(finalResult("Hello"));
    dictation.send(partialResult("Hello there"));
    std::vector<Property> changes;
    // Installed after the two texts have been folded, so the list records only what the status
    // changes.
    dictation.coordinator.setOnChange([&](Property property) { changes.push_back(property); });

    dictation.send(statusResult("Downloading speech data"));
    // The handler refers to the local list, which is destroyed before the dictation because it was
    // declared later. Removing the handler keeps a late change from writing into a dead vector.
    dictation.coordinator.setOnChange(nullptr);
    EXPECT_EQ(changes, std::vector<Property> { Property::statusMessage });
    EXPECT_EQ(dictation.coordinator.finalizedTranscriptionText(), "Hello");
    EXPECT_EQ(dictation.coordinator.volatileTranscriptionText(), " there");
}

TEST(ResultFolding, theEndOfTheStreamClearsTheStatusAndIsRecorded)
{
    StreamingDictation dictation;
    // The engine hands these over when its input ends, so the status is the last result before the
    // stream closes and no later text can be what clears it.
    dictation.engine->atInputEnd = { partialResult("Hello"), statusResult("Finishing") };
    dictation.begin();
    dictation.rig.stop();
    ASSERT_TRUE(dictation.rig.pumpUntil([&] { return dictation.coordinator.resultStreamFinished(); }));
    EXPECT_EQ(dictation.coordinator.statusMessage(), std::nullopt);
    // The end of the stream clears the status alone; the unsettled tail survives it and is still
    // there to be delivered.
    EXPECT_EQ(dictation.coordinator.volatileTranscriptionText(), "Hello");
}

TEST(ResultFolding, theDeliveredTextIsTheSettledTextAndTheTailJoinedAndTrimmed)
{
    StreamingDictation dictation;
    dictation.begin();
    dictation.send(finalResult("  Hello"));
    // The partial repeats the two leading spaces so that it begins with the settled text. The tail
    // is then " world \n", the joined text "  Hello world \n", and trimming both ends leaves
    // "Hello world".
    dictation.send(partialResult("  Hello world \n"));
    dictation.rig.stop();
    dictation.finish();
    EXPECT_EQ(dictation.coordinator.state(), State::done("Hello world"));
    // The trimmed text has to reach the pasteboard and the stored last transcription too, not just
    // the final state.
    EXPECT_EQ(dictation.rig.pasteboard.string(), std::optional<std::string>("Hello world"));
    EXPECT_EQ(dictation.coordinator.lastTranscription(), std::optional<std::string>("Hello world"));
}
