// Whole dictations through the session controller on a manual loop: real recordings, the real voice
// detector and system recogniser, the real paste service and store; then every time-out it keeps, in
// virtual time.
#include "Support/DictationTestRig.h"

#include "Platform/Desktop/Workspace/Accessibility.h"
#include "Platform/Desktop/Keys/KeyCodes.h"
#include "Platform/Foundation/Uuid.h"
#include "Platform/Speech/SpeechService.h"
#include "Platform/Speech/SystemSpeech.h"
#include "Support/SileroTestSupport.h"
#include "TavrinMac/Engines/AppleSpeechAnalyzerEngine.h"
#include "Support/ChunkingTestSupport.h"
#include "TavrinMac/Text/ParagraphPreference.h"
#include "TavrinMac/Text/ReplacementRule.h"
#include "TavrinMac/Transcription/StreamingSpeechObservation.h"

#include <limits>

using namespace Tavrin::Testing;
using Platform::Desktop::FakeKeyInjector;
using Platform::Desktop::FakePasteboard;
using Platform::Desktop::KeyDirection;
using TavrinMac::EngineTranscriptionMode;

namespace {

const std::string dictationFixture = "dictation-48k-stereo.wav";
const std::string reference = "please call me tomorrow one two three four five good morning everyone";

// Hands the buffers to the running capture as a microphone would: virtual time moves by each buffer's
// length after it, so the recorded duration is the audio's.
void deliverPaced(DictationRig& rig, const std::vector<SharedAudioPCMBuffer>& buffers)
{
    for (const SharedAudioPCMBuffer& buffer : buffers) {
        rig.currentStream().deliver(buffer);
        rig.pump();
        rig.loop.advance(Platform::Async::seconds(buffer->frameLength() / buffer->format().sampleRate()));
        rig.pump();
    }
}

std::vector<FakeKeyInjector::Posted> controlV()
{
    using namespace Platform::Desktop::KeyCode;
    return { { control, KeyDirection::down }, { v, KeyDirection::down }, { v, KeyDirection::up },
        { control, KeyDirection::up } };
}

void expectOneDictationSaved(DictationRig& rig, const std::string& text, double duration)
{
    const std::vector<TavrinMac::Transcript> saved = rig.store->allNewestFirst();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].text(), text);
    EXPECT_EQ(saved[0].source(), std::optional<std::string>("mac"));
    EXPECT_EQ(saved[0].language(), std::nullopt);
    EXPECT_EQ(saved[0].audioFileName(), std::nullopt);
    EXPECT_DOUBLE_EQ(saved[0].durationSeconds(), duration);
}

} // namespace

// --- whole dictations --------------------------------------------------------------------------

TEST(DictationEndToEnd, batchDictationIsCutIntoUtterancesJoinedRewrittenPastedAndSaved)
{
    struct Case {
        const char* name;
        std::optional<bool> paragraphs; // none: the preference is absent
        bool singleLineField;
        std::string delivered;
    };
    // The fixture pauses 2.0 s after the first utterance (a paragraph) and 0.4 s after the second.
    const Case cases[] = {
        { "paragraph breaks absent", std::nullopt, false, "u1\n\nsecond u3" },
        { "paragraph breaks on", true, false, "u1\n\nsecond u3" },
        { "paragraph breaks off", false, false, "u1 second u3" },
        { "paragraph breaks on, single-line field", true, true, "u1\n\nsecond u3" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DictationRig rig;
        rig.vadModel = sileroModel();
        if (c.paragraphs)
            rig.preferences.setFlag("paragraphBreaksEnabled", *c.paragraphs);
        TavrinMac::ReplacementRule::saveAll(
            rig.preferences, { { Platform::Foundation::Uuid::random(), "u2", "second" } });
        if (c.singleLineField) {
            rig.accessibility.elements[rig.editor.processIdentifier]
                = Platform::Desktop::FocusedElement { std::string(Platform::Desktop::ElementRole::textField), true };
        }
        auto engine = std::make_shared<Tavrin::Testing::FakeBatchEngine>();
        MacRecordingCoordinator& coordinator = rig.start(engine);
        ASSERT_TRUE(rig.manager->vad()) << "the voice model loads when the coordinator is created";

        rig.startDictation();
        deliverPaced(rig, fixtureBuffers(dictationFixture));
        EXPECT_TRUE(coordinator.activeTranscriber());
        const double recorded = coordinator.audioCaptureService().recordingDuration();
        rig.stop();
        EXPECT_EQ(coordinator.state(), State::processing());
        // Capture ends on its own thread; the last utterance goes to the engine after that.
        ASSERT_TRUE(rig.pumpUntil([&] { return coordinator.resultStreamFinished(); }));
        rig.advance(1.0);

        ASSERT_EQ(coordinator.state(), State::done(c.delivered));
        EXPECT_EQ(
            rig.hookCalls, (std::vector<State> { State::recording(), State::processing(), State::done(c.delivered) }));
        EXPECT_EQ(engine->calls.size(), 3u) << "one engine call per utterance";
        EXPECT_EQ(rig.injector.posted, controlV());
        EXPECT_EQ(coordinator.lastPasteResult(), std::optional(TavrinMac::AutoPasteService::PasteResult::success));
        EXPECT_EQ(coordinator.lastTranscription(), std::optional(c.delivered));
        // A single-line field gets the paragraphs flattened for the paste only; the pasteboard ends
        // up holding the whole dictation either way.
        EXPECT_EQ(rig.pasteboard.string(), std::optional(c.delivered));
        std::vector<FakePasteboard::Record> expectedRecords { { FakePasteboard::Operation::clear, {} },
            { FakePasteboard::Operation::set, c.delivered } };
        if (c.singleLineField) {
            for (const std::string& text : { std::string("u1 second u3"), c.delivered }) {
                expectedRecords.push_back({ FakePasteboard::Operation::clear, {} });
                expectedRecords.push_back({ FakePasteboard::Operation::set, text });
            }
        }
        EXPECT_EQ(rig.pasteboard.records, expectedRecords);

        EXPECT_NEAR(recorded, 8.73, 0.2) << "the recording's length in virtual time";
        expectOneDictationSaved(rig, c.delivered, recorded);
    }
}

TEST(DictationEndToEnd, streamingDictationOnTheSystemRecognizerIsPastedAndSaved)
{
    ASSERT_TRUE(Platform::Speech::SystemSpeech::isAvailable()) << "pocketsphinx-en-us is not installed";
    DictationRig rig;
    rig.vadModel = sileroModel();
    // Off: the engine would otherwise start a paragraph after "tomorrow".
    rig.preferences.setFlag("paragraphBreaksEnabled", false);
    std::shared_ptr<Platform::Speech::SpeechService> service = Platform::Speech::SystemSpeech::makeService(rig.loop);
    ASSERT_TRUE(service) << "the pocketsphinx backend was not built";
    // Feeding runs on the rig's second manual loop, which the rig pumps: the order of work stays the
    // test's; only decoding runs on the recogniser's own thread.
    auto engine = std::make_shared<TavrinMac::AppleSpeechAnalyzerEngine>(
        rig.loop, service, rig.background, TavrinMac::paragraphBreaksPreference(rig.preferences));
    MacRecordingCoordinator& coordinator = rig.start(engine);
    ASSERT_TRUE(rig.manager->vad());

    rig.startDictation();
    deliverPaced(rig, fixtureBuffers(dictationFixture));
    ASSERT_TRUE(coordinator.streamingSpeechObservation());
    EXPECT_TRUE(coordinator.streamingSpeechObservation()->isMonitoring());
    EXPECT_TRUE(coordinator.streamingSpeechObservation()->sawSpeech());
    const double recorded = coordinator.audioCaptureService().recordingDuration();
    rig.stop();
    // The recogniser finishes in real time; only then does virtual time move, as for a fast engine.
    ASSERT_TRUE(rig.pumpUntil([&] { return coordinator.resultStreamFinished(); })) << "the recogniser never finished";
    EXPECT_EQ(coordinator.state(), State::processing());
    rig.advance(1.0);

    ASSERT_EQ(coordinator.state(), State::done(reference));
    EXPECT_EQ(rig.hookCalls, (std::vector<State> { State::recording(), State::processing(), State::done(reference) }));
    EXPECT_EQ(rig.injector.posted, controlV());
    EXPECT_EQ(rig.pasteboard.string(), std::optional(reference));
    EXPECT_EQ(coordinator.rescueAudio(), std::nullopt);
    expectOneDictationSaved(rig, reference, recorded);
}

TEST(DictationEndToEnd, streamingWordsOverNoiseAreDroppedAndTheRecordingOffered)
{
    DictationRig rig;
    rig.backend.setDevices({ AudioInputDevice { 1, "Built-in", "alsa_input.builtin", 16000, 2, true, false } });
    rig.vadModel = sileroModel();
    auto engine = std::make_shared<ScriptedStreamingEngine>(rig.loop);
    // A recogniser that hears words in the noise.
    engine->atInputEnd = { Tavrin::Testing::finalResult("thank you") };
    MacRecordingCoordinator& coordinator = rig.start(engine);
    ASSERT_TRUE(rig.manager->vad());

    rig.startDictation();
    const std::vector<SharedAudioPCMBuffer> noise = fixtureBuffers("noise-only-16k.wav");
    deliverPaced(rig, noise);
    ASSERT_TRUE(coordinator.streamingSpeechObservation());
    EXPECT_TRUE(coordinator.streamingSpeechObservation()->isMonitoring());
    EXPECT_FALSE(coordinator.streamingSpeechObservation()->sawSpeech());
    rig.stop();
    ASSERT_TRUE(rig.pumpUntil([&] { return coordinator.resultStreamFinished(); }));
    EXPECT_EQ(coordinator.finalizedTranscriptionText(), "thank you") << "the engine made words of the noise";
    rig.advance(1.0);

    ASSERT_EQ(coordinator.state(), State::error(RecordingError::noTextRecognized()));
    EXPECT_EQ(coordinator.state().error()->message(), "No text was recognized — the dictation was not saved");
    ASSERT_TRUE(coordinator.rescueAudio());
    AudioPCMBuffer::FrameCount frames = 0;
    for (const SharedAudioPCMBuffer& buffer : coordinator.rescueAudio()->buffers)
        frames += buffer->frameLength();
    EXPECT_EQ(frames, 48000u) << "the whole 3 s recording is offered";
    EXPECT_TRUE(rig.pasteboard.records.empty());
    EXPECT_TRUE(rig.injector.posted.empty());
    EXPECT_TRUE(rig.store->allNewestFirst().empty());
}

TEST(DictationEndToEnd, withoutAnEngineStartEndsInModelMissingAndCapturesNothing)
{
    DictationRig rig;
    MacRecordingCoordinator& coordinator = rig.start(nullptr);
    rig.startDictation(false);
    rig.pump();
    ASSERT_EQ(coordinator.state(), State::error(RecordingError::modelMissing()));
    EXPECT_EQ(coordinator.state().error()->message(), "No speech model installed");
    EXPECT_EQ(rig.hookCalls, (std::vector<State> { State::recording(), State::error(RecordingError::modelMissing()) }));
    EXPECT_EQ(rig.backend.streamCount(), 0u);
    EXPECT_FALSE(coordinator.recordingTask());
}

TEST(DictationEndToEnd, aCaptureStartThatHangsIsCancelledAfterEightSeconds)
{
    DictationRig rig;
    MacRecordingCoordinator& coordinator = rig.start(std::make_shared<ScriptedStreamingEngine>(rig.loop));
    const std::shared_ptr<StateTimes> times = timeStates(rig);
    Platform::Audio::FakeAudioCaptureBackend::StartScript hold;
    hold.outcome = Platform::Audio::FakeAudioCaptureBackend::StartScript::Outcome::hold;
    rig.backend.scriptStart(hold);
    const double startedAt = now(rig);
    rig.startDictation(false);
    rig.pump();
    ASSERT_TRUE(rig.backend.waitForHeldStarts(1));
    rig.advance(7.9);
    EXPECT_EQ(coordinator.state(), State::recording());
    rig.advance(0.2);

    ASSERT_EQ(coordinator.state(), State::error(RecordingError::audioSystemStalled()));
    EXPECT_EQ(coordinator.state().error()->message(), "The audio system is not responding — recording cancelled.");
    EXPECT_NEAR(firstAt(times, Kind::error) - startedAt, 8.0, 1e-6);
    EXPECT_FALSE(coordinator.audioCaptureService().isRecording());

    // The audio system answers at last: its stream is never adopted and never runs on.
    rig.backend.releaseHeldStart(true);
    EXPECT_TRUE(rig.pumpUntil([&] { return rig.backend.heldStartCount() == 0 && !rig.backend.stream(0).isRunning(); }));
    EXPECT_FALSE(coordinator.audioCaptureService().isRecording());
    EXPECT_EQ(coordinator.state(), State::error(RecordingError::audioSystemStalled()));
}

// --- time-outs -----------------------------------------------------------------------------------

TEST(DictationTimeouts, textTimeoutIsThreeSecondsForStreamingAndTwiceTheRecordingForBatch)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::optional<EngineTranscriptionMode> mode;
        double recorded;
        double timeout;
    };
    const Case cases[] = {
        { std::nullopt, 100, 3 },
        { EngineTranscriptionMode::streaming, 500, 3 },
        { EngineTranscriptionMode::batch, 0, 60 },
        { EngineTranscriptionMode::batch, 10, 60 },
        { EngineTranscriptionMode::batch, 30, 60 },
        { EngineTranscriptionMode::batch, 45, 90 },
        { EngineTranscriptionMode::batch, 450, 900 },
        { EngineTranscriptionMode::batch, 3600, 900 },
        { EngineTranscriptionMode::batch, nan, 60 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "recorded " << c.recorded << " s, mode " << (c.mode ? int(*c.mode) : -1));
        EXPECT_EQ(MacRecordingCoordinator::textTimeout(c.mode, c.recorded), c.timeout);
    }
}

TEST(DictationTimeouts, aStreamingFinishWaitsThreeSecondsForText)
{
    DictationRig rig;
    auto engine = std::make_shared<ScriptedStreamingEngine>(rig.loop);
    engine->keepOpen = true; // an engine that never answers nor ends
    MacRecordingCoordinator& coordinator = rig.start(engine);
    const std::shared_ptr<StateTimes> times = timeStates(rig);
    rig.startDictation();
    deliverPaced(rig, constantBuffers(1.0));
    rig.stop();
    const double stoppedAt = now(rig);
    ASSERT_TRUE(rig.pumpUntil([&] { return engine->inputEnded; }));
    rig.advance(2.95);
    EXPECT_EQ(coordinator.state(), State::processing());
    rig.advance(0.5);

    ASSERT_EQ(coordinator.state(), State::error(RecordingError::noTextRecognized()));
    const double waited = firstAt(times, Kind::error) - stoppedAt;
    EXPECT_GE(waited, 3.0 - 1e-6);
    EXPECT_LE(waited, 3.25 + 1e-6) << "ends at the first poll at or after the deadline";
    EXPECT_TRUE(coordinator.rescueAudio());
}

TEST(DictationTimeouts, aBatchFinishWaitsTwiceTheRecordingAndAtLeastSixtySeconds)
{
    struct Case {
        const char* name;
        bool voiceModel;
        double recordedSeconds;
        double timeout;
    };
    // Without the model the whole recording goes to the engine at the end; with it, the utterances
    // are cut as they come and the finish waits for the end of the result stream.
    const Case cases[] = {
        { "10 s, whole recording", false, 10, 60 },
        { "45 s, cut into utterances", true, 45, 90 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DictationRig rig;
        if (c.voiceModel)
            rig.vadModel = sileroModel();
        auto engine = std::make_shared<Tavrin::Testing::FakeBatchEngine>();
        engine->hold = true; // no call answers before the time-out
        MacRecordingCoordinator& coordinator = rig.start(engine);
        const std::shared_ptr<StateTimes> times = timeStates(rig);
        rig.startDictation();
        std::vector<float> samples;
        if (c.voiceModel) {
            const std::filesystem::path file
                = std::filesystem::path(TAVRIN_TEST_DATA_DIR) / "fixtures/speech" / dictationFixture;
            samples = AudioCommon::AudioFileLoader::loadWAV(file).first;
        }
        samples.resize(static_cast<std::size_t>(c.recordedSeconds * 48000), 0.0f);
        deliverPaced(rig, captureSizedBuffers(samples, 48000, 2));
        EXPECT_NEAR(coordinator.audioCaptureService().recordingDuration(), c.recordedSeconds, 0.2);
        rig.stop();
        const double stoppedAt = now(rig);
        // Utterances go to the engine one at a time, so the first held call is the only one.
        ASSERT_TRUE(rig.pumpUntil([&] { return engine->held.size() == 1; }));
        rig.advance(c.timeout - 0.05, 0.25);
        EXPECT_EQ(coordinator.state(), State::processing());
        rig.advance(0.4);

        ASSERT_EQ(coordinator.state(), State::error(RecordingError::noTextRecognized()));
        const double waited = firstAt(times, Kind::error) - stoppedAt;
        EXPECT_GE(waited, c.timeout - 1e-6);
        EXPECT_LE(waited, c.timeout + 0.25 + 1e-6);
        EXPECT_TRUE(rig.store->allNewestFirst().empty());
        // The engine answers at last (nothing of it is delivered), so its calls and the run end.
        for (std::size_t i = 0; i < engine->held.size(); ++i) {
            engine->held[i].complete("late");
            rig.pump();
        }
        EXPECT_EQ(coordinator.state(), State::error(RecordingError::noTextRecognized()));
    }
}

TEST(DictationTimeouts, textIsNoticedAtTheNextPollAndLateResultsSettleForHalfASecond)
{
    DictationRig rig;
    auto engine = std::make_shared<ScriptedStreamingEngine>(rig.loop);
    engine->keepOpen = true;
    MacRecordingCoordinator& coordinator = rig.start(engine);
    const std::shared_ptr<StateTimes> times = timeStates(rig);
    rig.startDictation();
    deliverPaced(rig, constantBuffers(1.0));
    rig.stop();
    const double stoppedAt = now(rig);
    ASSERT_TRUE(rig.pumpUntil([&] { return engine->inputEnded; }));

    rig.advance(1.1); // between the polls at 1.0 s and 1.25 s
    engine->results.yield(Tavrin::Testing::partialResult("hello"));
    rig.pump();
    rig.advance(0.4); // 1.5 s: inside the settle that began at the poll at 1.25 s
    engine->results.yield(Tavrin::Testing::finalResult("hello world"));
    engine->results.finish();
    rig.pump();
    rig.advance(0.2);
    EXPECT_EQ(coordinator.state(), State::processing());
    rig.advance(0.1);

    ASSERT_EQ(coordinator.state(), State::done("hello world"));
    EXPECT_NEAR(firstAt(times, Kind::done) - stoppedAt, 1.75, 1e-6) << "the poll at 1.25 s plus the 0.5 s settle";
    expectOneDictationSaved(rig, "hello world", coordinator.audioCaptureService().recordingDuration());
}

TEST(DictationTimeouts, aLateFinalResultIsWhatIsPastedAndSavedUpToThreeSeconds)
{
    struct Case {
        const char* name;
        double finalAt; // after the stop; negative: never
        std::string expected;
        double doneAt;
    };
    // The draft is there at the first poll; the recogniser's exact pass over a long utterance comes later.
    const Case cases[] = {
        { "final 0.9 s after the stop", 0.9, "the exact final text", 0.9 },
        { "no final by three seconds", -1, "the draft", 3.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DictationRig rig;
        auto engine = std::make_shared<ScriptedStreamingEngine>(rig.loop);
        engine->keepOpen = true;
        MacRecordingCoordinator& coordinator = rig.start(engine);
        const std::shared_ptr<StateTimes> times = timeStates(rig);
        rig.startDictation();
        deliverPaced(rig, constantBuffers(1.0));
        engine->results.yield(Tavrin::Testing::partialResult("the draft"));
        rig.pump();
        rig.stop();
        const double stoppedAt = now(rig);
        ASSERT_TRUE(rig.pumpUntil([&] { return engine->inputEnded; }));
        if (c.finalAt > 0) {
            rig.advance(c.finalAt - (now(rig) - stoppedAt));
            engine->results.yield(Tavrin::Testing::finalResult("the exact final text"));
            engine->results.finish();
            rig.pump();
        }
        rig.advance(3.5 - (now(rig) - stoppedAt), 0.05);

        ASSERT_EQ(coordinator.state(), State::done(c.expected));
        EXPECT_NEAR(firstAt(times, Kind::done) - stoppedAt, c.doneAt, 0.06);
        expectOneDictationSaved(rig, c.expected, coordinator.audioCaptureService().recordingDuration());
    }
}
