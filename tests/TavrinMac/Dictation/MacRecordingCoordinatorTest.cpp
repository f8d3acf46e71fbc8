// MacRecordingCoordinatorTest.cpp - the session controller's state and hook, start, stop and cancel, the
// onboarding rehearsal, tones, notices and the reactions to a changed or lost microphone.
#include "Support/ScopedTemporaryDirectory.h"
#include "Support/DictationTestRig.h"

#include <thread>

using namespace Tavrin::Testing;
using Platform::Audio::FakeAudioCaptureBackend;
using Property = MacRecordingCoordinator::Property;
using TavrinMac::ToneKind;
using TavrinMac::TranscriptionResult;

namespace {

const Platform::Locale::Locale english("en_US");

// The running capture stream stops and neither its restart nor a rebuild succeeds: the capture
// service gives up after its debounce and reports the lost microphone.
void loseMicrophone(StreamingDictation& dictation)
{
    FakeAudioCaptureBackend::StartScript failing;
    failing.outcome = FakeAudioCaptureBackend::StartScript::Outcome::fail;
    dictation.rig.backend.scriptStart(failing);
    dictation.rig.backend.scriptStart(failing);
    dictation.rig.currentStream().fail();
    dictation.rig.pump();
    dictation.rig.loop.advance(TavrinMac::MacAudioCaptureService::configurationDebounceSeconds);
    EXPECT_TRUE(dictation.rig.pumpUntil([&] { return dictation.coordinator.state().kind() != Kind::recording; }))
        << "the lost microphone was never reported";
}

} // namespace

// --- state and hook ---------------------------------------------------------------------------------

TEST(MacRecordingCoordinator, everyStateWriteCallsTheHookButObserversHearOnlyChanges)
{
    std::vector<Property> changes; // outlives the rig, whose teardown still writes
    DictationRig rig;
    MacRecordingCoordinator& coordinator = rig.start(nullptr);
    coordinator.setOnChange([&](Property property) { changes.push_back(property); });
    std::vector<State> hookCalls;
    coordinator.setOnStateChange([&](const State& state) {
        EXPECT_EQ(coordinator.state(), state) << "the hook ran before the state was stored";
        hookCalls.push_back(state);
    });

    const std::vector<State> writes {
        State::idle(),
        State::error(RecordingError::captureFailed("a")),
        State::error(RecordingError::captureFailed("a")),
        State::error(RecordingError::captureFailed("b")),
        State::recording(),
        State::recording(),
        State::done("x"),
        State::done("y"),
    };
    for (const State& state : writes)
        coordinator.setState(state);
    EXPECT_EQ(hookCalls, writes);
    EXPECT_EQ(changes, std::vector<Property>(5, Property::state)) << "equal writes must not notify observers";
}

TEST(MacRecordingCoordinator, recordingErrorsCarryTheirUserFacingTexts)
{
    const std::vector<std::pair<RecordingError, std::string>> cases {
        { RecordingError::captureFailed("Microphone unavailable"), "Recording failed: Microphone unavailable" },
        { RecordingError::rescueSaveFailed("The disk is full."), "Couldn't save audio: The disk is full." },
        { RecordingError::modelMissing(), "No speech model installed" },
        { RecordingError::noTextRecognized(), "No text was recognized \xE2\x80\x94 the dictation was not saved" },
        { RecordingError::noAudioInput(), "No audio input available" },
        { RecordingError::audioSystemStalled(),
            "The audio system is not responding \xE2\x80\x94 recording cancelled." },
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.message(), text);
        EXPECT_STREQ(error.what(), text.c_str());
    }
    EXPECT_EQ(RecordingError::captureFailed("a"), RecordingError::captureFailed("a"));
    EXPECT_NE(RecordingError::captureFailed("a"), RecordingError::captureFailed("b"));
    EXPECT_NE(RecordingError::captureFailed("a"), RecordingError::rescueSaveFailed("a"));
    EXPECT_NE(State::error(RecordingError::noAudioInput()), State::error(RecordingError::modelMissing()));
}

// --- start ------------------------------------------------------------------------------------------

TEST(MacRecordingCoordinator, startWithoutAnEngineReportsRecordingThenModelMissingAndTouchesNoCapture)
{
    DictationRig rig;
    MacRecordingCoordinator& coordinator = rig.start(nullptr);
    coordinator.setIsOnboardingRehearsal(true);
    rig.hookCalls.clear();

    rig.startDictation(/*waitForCapture=*/false);
    rig.pump();
    EXPECT_EQ(rig.hookCalls, (std::vector<State> { State::recording(), State::error(RecordingError::modelMissing()) }));
    EXPECT_EQ(coordinator.activeModelContext(), rig.store);
    EXPECT_EQ(coordinator.activeTargetApplication(), std::optional(rig.editor));
    EXPECT_EQ(rig.backend.streamCount(), 0u);
    EXPECT_FALSE(coordinator.recordingTask());
    EXPECT_EQ(coordinator.activeEngine(), nullptr);
    EXPECT_TRUE(rig.tones.events().empty());
    EXPECT_FALSE(coordinator.rescueAudio());
    EXPECT_TRUE(coordinator.isOnboardingRehearsal()) << "only a finish step ends the rehearsal";
}

TEST(MacRecordingCoordinator, startWhileRecordingOrProcessingChangesNothing)
{
    StreamingDictation dictation;
    dictation.engine->keepOpen = true; // no text and no end: processing lasts the whole time-out
    MacRecordingCoordinator& coordinator = dictation.coordinator;
    const RunningApplication other { 99, "Other", "other", 0x500001 };
    dictation.begin();

    for (Kind phase : { Kind::recording, Kind::processing }) {
        SCOPED_TRACE(static_cast<int>(phase));
        if (phase == Kind::processing)
            dictation.rig.stop();
        ASSERT_EQ(coordinator.state().kind(), phase);
        const Platform::Async::TaskHandle recordingTask = coordinator.recordingTask();
        const Platform::Async::TaskHandle stopTask = coordinator.stopTask();
        dictation.changes.clear();
        dictation.rig.hookCalls.clear();

        coordinator.startRecording(english, nullptr, other);
        dictation.rig.pump();
        EXPECT_TRUE(dictation.changes.empty());
        EXPECT_TRUE(dictation.rig.hookCalls.empty());
        EXPECT_EQ(coordinator.recordingTask(), recordingTask);
        EXPECT_EQ(coordinator.stopTask(), stopTask);
        EXPECT_EQ(coordinator.activeModelContext(), dictation.rig.store);
        EXPECT_EQ(coordinator.activeTargetApplication(), std::optional(dictation.rig.editor));
        EXPECT_EQ(dictation.rig.backend.streamCount(), 1u);
    }
}

TEST(MacRecordingCoordinator, startFromDoneOrErrorClearsWhatTheLastDictationLeft)
{
    StreamingDictation dictation;
    dictation.engine->keepOpen = true;
    MacRecordingCoordinator& coordinator = dictation.coordinator;

    // A delivered dictation leaves its text, transcription and paste result.
    dictation.begin();
    dictation.send({ "Hello", true, false });
    dictation.rig.stop();
    dictation.finish();
    ASSERT_EQ(coordinator.state(), State::done("Hello"));
    ASSERT_EQ(coordinator.finalizedTranscriptionText(), "Hello");
    ASSERT_TRUE(coordinator.lastTranscription());
    ASSERT_TRUE(coordinator.lastPasteResult());
    dictation.begin();
    EXPECT_EQ(coordinator.state(), State::recording());
    EXPECT_EQ(coordinator.finalizedTranscriptionText(), "");
    EXPECT_EQ(coordinator.lastTranscription(), std::nullopt);
    EXPECT_EQ(coordinator.lastPasteResult(), std::nullopt);

    // A lost microphone with no context leaves texts, a status and rescue audio.
    coordinator.cancelRecording();
    dictation.begin(nullptr);
    dictation.rig.deliver(constantBuffers(0.5));
    dictation.send({ "so far", false, false });
    dictation.send({ "Downloading", false, true });
    loseMicrophone(dictation);
    ASSERT_EQ(coordinator.state().kind(), Kind::error);
    ASSERT_TRUE(coordinator.rescueAudio());
    ASSERT_TRUE(coordinator.statusMessage());
    dictation.begin();
    EXPECT_EQ(coordinator.volatileTranscriptionText(), "");
    EXPECT_EQ(coordinator.statusMessage(), std::nullopt);
    EXPECT_FALSE(coordinator.rescueAudio());
    EXPECT_FALSE(coordinator.resultStreamFinished());
}

// --- rehearsal ------------------------------------------------------------------------------------

TEST(MacRecordingCoordinator, aRehearsalIsDeliveredAndPastedButNotSaved)
{
    StreamingDictation dictation;
    MacRecordingCoordinator& coordinator = dictation.coordinator;
    coordinator.setIsOnboardingRehearsal(true);
    dictation.begin();
    EXPECT_TRUE(coordinator.isCurrentRecordingRehearsal());
    std::optional<std::vector<std::string>> tonesAtDone;
    coordinator.setOnStateChange([&](const State& state) {
        if (state.kind() == Kind::done)
            tonesAtDone = dictation.rig.tones.playedNames();
    });
    dictation.send({ "Testing one two", true, false });
    dictation.rig.stop();
    dictation.finish();
    coordinator.setOnStateChange(nullptr);
    EXPECT_EQ(tonesAtDone, std::optional(std::vector<std::string> { "tone-start" })) << "the done tone came first";

    EXPECT_EQ(coordinator.state(), State::done("Testing one two"));
    EXPECT_EQ(dictation.rig.pasteboard.string(), std::optional<std::string>("Testing one two"));
    EXPECT_EQ(coordinator.lastTranscription(), std::optional<std::string>("Testing one two"));
    EXPECT_TRUE(coordinator.lastPasteResult());
    EXPECT_EQ(dictation.rig.tones.playedNames(), (std::vector<std::string> { "tone-start", "tone-done" }));
    EXPECT_TRUE(dictation.rig.store->allNewestFirst().empty()) << "a rehearsal was saved";
    EXPECT_FALSE(coordinator.isOnboardingRehearsal());
}

TEST(MacRecordingCoordinator, theRehearsalFlagIsCopiedAtStart)
{
    StreamingDictation dictation;
    MacRecordingCoordinator& coordinator = dictation.coordinator;
    dictation.begin();
    // The live test opens during a real dictation: that dictation is still saved.
    coordinator.setIsOnboardingRehearsal(true);
    EXPECT_FALSE(coordinator.isCurrentRecordingRehearsal());
    dictation.send({ "Real words", true, false });
    dictation.rig.stop();
    dictation.finish();

    EXPECT_EQ(coordinator.state(), State::done("Real words"));
    ASSERT_EQ(dictation.rig.store->allNewestFirst().size(), 1u);
    EXPECT_EQ(dictation.rig.store->allNewestFirst()[0].text(), "Real words");
    EXPECT_FALSE(coordinator.isOnboardingRehearsal()) << "the finish step ends the rehearsal";
}

// --- stop and cancel ---------------------------------------------------------------------------------

TEST(MacRecordingCoordinator, stopOutsideRecordingDoesNothing)
{
    StreamingDictation dictation;
    dictation.engine->keepOpen = true;
    MacRecordingCoordinator& coordinator = dictation.coordinator;
    const std::vector<State> outside { State::idle(), State::done("x"),
        State::error(RecordingError::noTextRecognized()) };
    for (const State& state : outside) {
        coordinator.setState(state);
        const std::int64_t generation = coordinator.audioCaptureService().startGeneration();
        dictation.changes.clear();
        dictation.rig.hookCalls.clear();
        coordinator.stopRecording(dictation.rig.store);
        dictation.rig.pump();
        EXPECT_EQ(coordinator.state(), state);
        EXPECT_EQ(coordinator.audioCaptureService().startGeneration(), generation) << "capture was stopped";
        EXPECT_TRUE(dictation.rig.hookCalls.empty());
        EXPECT_TRUE(dictation.changes.empty());
        EXPECT_FALSE(coordinator.stopTask());
    }

    coordinator.setState(State::idle());
    dictation.begin();
    dictation.rig.stop();
    const Platform::Async::TaskHandle finishTask = coordinator.stopTask();
    const std::int64_t generation = coordinator.audioCaptureService().startGeneration();
    dictation.rig.hookCalls.clear();
    coordinator.stopRecording(dictation.rig.store);
    EXPECT_EQ(coordinator.stopTask(), finishTask) << "a second finish task was launched";
    EXPECT_EQ(coordinator.audioCaptureService().startGeneration(), generation);
    EXPECT_TRUE(dictation.rig.hookCalls.empty());
}

TEST(MacRecordingCoordinator, cancelWhileIdleStopsCaptureSilentlyAndWritesIdle)
{
    DictationRig rig;
    MacRecordingCoordinator& coordinator = rig.start(std::make_shared<ScriptedStreamingEngine>(rig.loop));
    rig.hookCalls.clear();
    const std::int64_t generation = coordinator.audioCaptureService().startGeneration();
    std::vector<Property> changes;
    coordinator.setOnChange([&](Property property) { changes.push_back(property); });
    coordinator.cancelRecording();
    coordinator.setOnChange(nullptr);
    EXPECT_TRUE(changes.empty()) << "clearing what is already clear is no change";
    EXPECT_EQ(coordinator.audioCaptureService().startGeneration(), generation + 1) << "capture was not stopped";
    EXPECT_TRUE(rig.tones.events().empty());
    EXPECT_EQ(rig.hookCalls, std::vector<State> { State::idle() });
}

TEST(MacRecordingCoordinator, cancelWhileRecordingPlaysTheStopToneOnceBeforeCaptureStopsAndClearsTheDictation)
{
    StreamingDictation dictation;
    MacRecordingCoordinator& coordinator = dictation.coordinator;
    dictation.begin();
    dictation.send({ "half a sent", false, false });
    std::optional<std::vector<std::string>> tonesWhenCaptureStopped;
    // Reset by the dictation's teardown, before this goes.
    coordinator.audioCaptureService().setOnChange([&] {
        if (!coordinator.audioCaptureService().isRecording() && !tonesWhenCaptureStopped)
            tonesWhenCaptureStopped = dictation.rig.tones.playedNames();
    });
    dictation.rig.hookCalls.clear();

    coordinator.cancelRecording();
    const std::vector<std::string> startThenStop { "tone-start", "tone-stop" };
    EXPECT_EQ(tonesWhenCaptureStopped, std::optional(startThenStop));
    dictation.rig.pump();
    EXPECT_EQ(dictation.rig.tones.playedNames(), startThenStop);
    EXPECT_EQ(dictation.rig.hookCalls, std::vector<State> { State::idle() });
    EXPECT_EQ(coordinator.volatileTranscriptionText(), "");
    EXPECT_FALSE(coordinator.recordingTask());
    EXPECT_FALSE(coordinator.resultTask());
    EXPECT_EQ(coordinator.activeEngine(), nullptr);
    EXPECT_EQ(coordinator.activeTargetApplication(), std::nullopt);
    EXPECT_EQ(coordinator.activeModelContext(), dictation.rig.store) << "cancel leaves the context";
    EXPECT_TRUE(coordinator.capturedRescue().buffers().empty());
}

// --- tones ------------------------------------------------------------------------------------------

TEST(MacRecordingCoordinator, onlyAStoredFalseKeyClickSettingSilencesTonesWhichRestartWhenStillPlaying)
{
    DictationRig rig;
    MacRecordingCoordinator& coordinator = rig.start(nullptr);
    using Platform::Foundation::PreferenceValue;
    struct Case {
        const char* name;
        std::optional<PreferenceValue> stored;
        bool plays;
    };
    const Case cases[] = {
        { "absent", std::nullopt, true },
        { "true", PreferenceValue(true), true },
        { "false", PreferenceValue(false), false },
        { "a string", PreferenceValue(std::string("false")), true },
        { "an integer", PreferenceValue(std::int64_t(0)), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.preferences.remove("keyClickEnabled");
        if (c.stored)
            rig.preferences.setValue("keyClickEnabled", *c.stored);
        const std::size_t before = rig.tones.events().size();
        coordinator.playTone(ToneKind::stop);
        rig.tones.finishAll();
        EXPECT_EQ(rig.tones.events().size() - before, c.plays ? 1u : 0u);
    }
    const std::filesystem::path bundled = std::filesystem::path(TAVRIN_SOURCE_DIR) / "resources/sounds/tone-stop.wav";
    ASSERT_FALSE(rig.tones.events().empty());
    EXPECT_EQ(rig.tones.events().back().sound.file, bundled);

    rig.preferences.remove("keyClickEnabled");
    const std::size_t before = rig.tones.events().size();
    coordinator.playTone(ToneKind::done);
    coordinator.playTone(ToneKind::done);
    using Event = TavrinMac::FakeTonePlayer::Event;
    const std::vector<Event> events(
        rig.tones.events().begin() + static_cast<std::ptrdiff_t>(before), rig.tones.events().end());
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, Event::Kind::play);
    EXPECT_EQ(events[1].kind, Event::Kind::stop);
    EXPECT_EQ(events[2].kind, Event::Kind::play);
    EXPECT_EQ(events[2].sound.name, "tone-done");
}

TEST(MacRecordingCoordinator, theStartToneWaitsForCaptureAndADisabledSettingSilencesAWholeDictation)
{
    StreamingDictation dictation;
    MacRecordingCoordinator& coordinator = dictation.coordinator;
    FakeAudioCaptureBackend::StartScript held;
    held.outcome = FakeAudioCaptureBackend::StartScript::Outcome::hold;
    dictation.rig.backend.scriptStart(held);
    dictation.rig.startDictation(/*waitForCapture=*/false);
    ASSERT_TRUE(dictation.rig.pumpUntil([&] { return dictation.rig.backend.heldStartCount() == 1; }));
    EXPECT_TRUE(dictation.rig.tones.events().empty()) << "the start tone played before capture ran";
    dictation.rig.backend.releaseHeldStart(true);
    ASSERT_TRUE(dictation.rig.pumpUntil([&] { return static_cast<bool>(coordinator.resultTask()); }));
    EXPECT_EQ(dictation.rig.tones.playedNames(), std::vector<std::string> { "tone-start" });
    coordinator.cancelRecording();

    dictation.rig.preferences.setFlag("keyClickEnabled", false);
    const std::size_t before = dictation.rig.tones.events().size();
    dictation.begin();
    dictation.send({ "Quiet", true, false });
    dictation.rig.stop();
    dictation.finish();
    ASSERT_EQ(coordinator.state(), State::done("Quiet"));
    dictation.begin();
    coordinator.cancelRecording();
    EXPECT_EQ(dictation.rig.tones.events().size(), before);
}

TEST(MacRecordingCoordinator, aCaptureThatStartsWithoutAnInputFormatEndsInNoAudioInput)
{
    StreamingDictation dictation;
    MacRecordingCoordinator& coordinator = dictation.coordinator;
    // Neither the device listing nor the started stream knows the format.
    dictation.rig.backend.setDevices(
        { Platform::Audio::AudioInputDevice { 1, "Built-in", "alsa_input.builtin", 0, 0, true, false } });
    FakeAudioCaptureBackend::StartScript noFormat;
    noFormat.reportsNoFormat = true;
    dictation.rig.backend.scriptStart(noFormat);
    dictation.rig.hookCalls.clear();
    dictation.rig.startDictation(/*waitForCapture=*/false);
    ASSERT_TRUE(dictation.rig.pumpUntil([&] { return coordinator.state() != State::recording(); }));

    EXPECT_EQ(dictation.rig.hookCalls,
        (std::vector<State> { State::recording(), State::error(RecordingError::noAudioInput()) }));
    EXPECT_EQ(coordinator.state().error()->message(), "No audio input available");
    EXPECT_FALSE(coordinator.audioCaptureService().isRecording());
    EXPECT_EQ(coordinator.audioCaptureService().inputFormat(), std::nullopt);
    ASSERT_EQ(dictation.rig.backend.streamCount(), 1u);
    EXPECT_TRUE(dictation.rig.pumpUntil([&] { return !dictation.rig.backend.stream(0).isRunning(); }))
        << "the capture was left running";
    EXPECT_TRUE(dictation.rig.tones.events().empty()) << "no start tone for a dictation that never recorded";
    EXPECT_FALSE(coordinator.rescueAudio());
}

// --- notices and the microphone -------------------------------------------------------------------------

TEST(MacRecordingCoordinator, aNewerNoticeReplacesTheOlderAndGetsItsFullTime)
{
    DictationRig rig;
    MacRecordingCoordinator& coordinator = rig.start(nullptr);
    coordinator.showNotice("first");
    rig.loop.advance(1.0);
    coordinator.showNotice("second");
    EXPECT_EQ(coordinator.noticeMessage(), std::optional<std::string>("second"));
    rig.loop.advance(2.4);
    EXPECT_EQ(coordinator.noticeMessage(), std::optional<std::string>("second"))
        << "the first notice's timer cleared the second";
    rig.loop.advance(0.1);
    EXPECT_EQ(coordinator.noticeMessage(), std::nullopt);
}

TEST(MacRecordingCoordinator, aSurvivedConfigurationChangeShowsMicrophoneChangedForTwoAndAHalfSeconds)
{
    StreamingDictation dictation;
    MacRecordingCoordinator& coordinator = dictation.coordinator;
    dictation.begin();
    dictation.rig.currentStream().changeConfiguration(/*stops=*/true);
    dictation.rig.pump();
    dictation.rig.loop.advance(0.3);
    ASSERT_TRUE(dictation.rig.pumpUntil([&] { return coordinator.noticeMessage().has_value(); }));
    EXPECT_EQ(coordinator.noticeMessage(), std::optional<std::string>("Microphone changed"));
    EXPECT_EQ(coordinator.state(), State::recording()) << "the dictation goes on";
    EXPECT_TRUE(coordinator.audioCaptureService().isRecording());

    dictation.rig.loop.advance(2.4);
    dictation.rig.pump();
    EXPECT_EQ(coordinator.noticeMessage(), std::optional<std::string>("Microphone changed"));
    dictation.rig.loop.advance(0.1);
    dictation.rig.pump();
    EXPECT_EQ(coordinator.noticeMessage(), std::nullopt);
    EXPECT_EQ(coordinator.state(), State::recording());
}

TEST(MacRecordingCoordinator, aLostMicrophoneWithAContextFinishesWithWhatWasRecognised)
{
    StreamingDictation dictation;
    MacRecordingCoordinator& coordinator = dictation.coordinator;
    dictation.begin();
    dictation.send({ "So far so good", false, false });
    dictation.rig.hookCalls.clear();
    loseMicrophone(dictation);
    EXPECT_EQ(coordinator.noticeMessage(), std::optional<std::string>("Microphone disconnected"));
    ASSERT_FALSE(dictation.rig.hookCalls.empty());
    EXPECT_EQ(dictation.rig.hookCalls[0], State::processing());

    dictation.finish();
    EXPECT_EQ(coordinator.state(), State::done("So far so good"));
    EXPECT_EQ(dictation.rig.store->allNewestFirst().size(), 1u);
}

TEST(MacRecordingCoordinator, aLostMicrophoneWithoutAContextOffersTheRecordingUntilCancel)
{
    StreamingDictation dictation;
    MacRecordingCoordinator& coordinator = dictation.coordinator;
    dictation.begin(nullptr);
    dictation.rig.deliver(constantBuffers(1.0));
    dictation.rig.hookCalls.clear();
    loseMicrophone(dictation);

    EXPECT_EQ(dictation.rig.hookCalls,
        std::vector<State> { State::error(RecordingError::captureFailed("Microphone unavailable")) });
    EXPECT_EQ(coordinator.state().error()->message(), "Recording failed: Microphone unavailable");
    EXPECT_EQ(coordinator.noticeMessage(), std::optional<std::string>("Microphone disconnected"));
    EXPECT_FALSE(coordinator.audioCaptureService().isRecording());
    ASSERT_TRUE(coordinator.rescueAudio());
    std::int64_t frames = 0;
    for (const SharedAudioPCMBuffer& buffer : coordinator.rescueAudio()->buffers)
        frames += buffer->frameLength();
    EXPECT_EQ(frames, 48000);

    coordinator.cancelRecording();
    EXPECT_FALSE(coordinator.rescueAudio());
    EXPECT_TRUE(coordinator.capturedRescue().buffers().empty());
    EXPECT_EQ(coordinator.capturedRescue().format(), std::nullopt);
    EXPECT_EQ(coordinator.state(), State::idle());
}

TEST(MacRecordingCoordinator, aCaptureFailureOutsideRecordingIsIgnored)
{
    StreamingDictation dictation;
    dictation.engine->keepOpen = true;
    MacRecordingCoordinator& coordinator = dictation.coordinator;
    auto expectNoReaction = [&](const State& state) {
        dictation.changes.clear();
        dictation.rig.hookCalls.clear();
        coordinator.handleCaptureFailure();
        dictation.rig.pump();
        EXPECT_EQ(coordinator.state(), state);
        EXPECT_TRUE(dictation.rig.hookCalls.empty());
        EXPECT_TRUE(dictation.changes.empty()) << "not even a notice";
        EXPECT_EQ(coordinator.noticeMessage(), std::nullopt);
    };
    expectNoReaction(State::idle());
    dictation.begin();
    dictation.rig.stop();
    expectNoReaction(State::processing());
}

// --- wiring mistakes stop the program at once, saying what is wrong -----------------------------------

TEST(MacRecordingCoordinatorDeathTest, operationsOffTheMainThreadStopTheProgramWithAClearMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The dying child leaves its rig's store behind: in this folder, which goes with the test.
    Tavrin::Testing::ScopedTemporaryDirectory scratch;
    // A hotkey callback on the input thread that calls the coordinator directly.
    EXPECT_DEATH(
        {
            DictationRig rig;
            MacRecordingCoordinator& coordinator = rig.start(nullptr);
            std::thread input([&] { coordinator.stopRecording(rig.store); });
            input.join();
        },
        "stopRecording called off the main loop's thread");
    EXPECT_DEATH(
        {
            DictationRig rig;
            MacRecordingCoordinator& coordinator = rig.start(nullptr);
            std::thread input([&] { coordinator.startRecording(english, rig.store, rig.editor); });
            input.join();
        },
        "startRecording called off the main loop's thread");
}

TEST(MacRecordingCoordinatorDeathTest, theMainLoopAsBackgroundExecutorStopsTheProgramAtCreation)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Tavrin::Testing::ScopedTemporaryDirectory scratch;
    EXPECT_DEATH(
        {
            DictationRig rig;
            rig.start(nullptr);
            MacRecordingCoordinator::create({ rig.loop, rig.loop, rig.backend, rig.queue, rig.preferences,
                                                rig.pasteboard, rig.autoPaste, rig.keyFeedback, rig.tones },
                rig.manager);
        },
        "the background executor must be a second loop");
}
