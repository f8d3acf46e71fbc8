// Dictations that overlap or fail late: results still coming at stop, stale capture starts, cancels in the
// middle of the finish, a failing store.
#include "Support/DictationTestRig.h"

#include "Support/SileroTestSupport.h"
#include "Support/ChunkingTestSupport.h"

#include <filesystem>
#include <limits>

using namespace Tavrin::Testing;
using Platform::Audio::FakeAudioCaptureBackend;

namespace {

FakeAudioCaptureBackend::StartScript heldStart()
{
    FakeAudioCaptureBackend::StartScript script;
    script.outcome = FakeAudioCaptureBackend::StartScript::Outcome::hold;
    return script;
}

// Starts a dictation whose capture start the backend holds; returns once the start is held.
void startHeld(DictationRig& rig)
{
    rig.backend.scriptStart(heldStart());
    rig.startDictation(false);
    rig.pump();
    ASSERT_TRUE(rig.backend.waitForHeldStarts(1));
}

} // namespace

// A chunked dictation's finish waits for the end of the result stream, not just for a first text, so an
// utterance still being transcribed at stop is part of the delivered text.
TEST(MacRecordingCoordinator, aChunkedFinishWaitsForTheLastUtteranceOfTheStream)
{
    DictationRig rig;
    rig.vadModel = sileroModel();
    auto engine = std::make_shared<Tavrin::Testing::FakeBatchEngine>();
    engine->hold = true;
    MacRecordingCoordinator& coordinator = rig.start(engine);
    const std::shared_ptr<StateTimes> times = timeStates(rig);
    rig.startDictation();
    // The first two utterances are answered as soon as they are asked; the third stays open.
    auto answerAllButTheLast = [&] {
        for (std::size_t i = 0; i < std::min<std::size_t>(engine->held.size(), 2); ++i)
            engine->held[i].complete("u" + std::to_string(i + 1));
        rig.pump();
    };
    for (const SharedAudioPCMBuffer& buffer : fixtureBuffers("dictation-48k-stereo.wav")) {
        rig.currentStream().deliver(buffer);
        rig.pump();
        rig.loop.advance(Platform::Async::seconds(buffer->frameLength() / buffer->format().sampleRate()));
        answerAllButTheLast();
    }
    rig.stop();
    ASSERT_TRUE(rig.pumpUntil([&] {
        answerAllButTheLast();
        return engine->held.size() == 3;
    })) << engine->held.size()
        << " utterances asked";
    EXPECT_EQ(coordinator.finalizedTranscriptionText() + coordinator.volatileTranscriptionText(), "u1\n\nu2");

    rig.advance(2.0);
    EXPECT_EQ(coordinator.state(), State::processing()) << "the last utterance is still being transcribed";
    engine->held[2].complete("u3");
    const double answeredAt = now(rig);
    // The chunking run ends once capture has ended too, which its own thread reports.
    ASSERT_TRUE(rig.pumpUntil([&] { return coordinator.resultStreamFinished(); }));
    rig.advance(0.3);

    ASSERT_EQ(coordinator.state(), State::done("u1\n\nu2 u3"));
    const double doneAt = firstAt(times, Kind::done);
    EXPECT_GE(doneAt, answeredAt - 1e-6);
    EXPECT_LE(doneAt - answeredAt, 0.25 + 1e-6) << "the next poll after the stream ended";
    ASSERT_EQ(rig.store->allNewestFirst().size(), 1u);
    EXPECT_EQ(rig.store->allNewestFirst()[0].text(), "u1\n\nu2 u3");
}

// A start that fails after a cancel and a newer start is stale: its recording task neither stops the new
// capture nor writes captureFailed over the new dictation.
TEST(MacRecordingCoordinator, aStaleCaptureStartThatFailsLateLeavesTheNewDictationAlone)
{
    DictationRig rig;
    auto engine = std::make_shared<ScriptedStreamingEngine>(rig.loop);
    engine->atInputEnd = { Tavrin::Testing::finalResult("fresh start") };
    MacRecordingCoordinator& coordinator = rig.start(engine);
    startHeld(rig);
    coordinator.cancelRecording();
    rig.startDictation();
    ASSERT_EQ(rig.backend.streamCount(), 2u);
    const std::size_t hookCallsBefore = rig.hookCalls.size();

    rig.backend.releaseHeldStart(false);
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.backend.heldStartCount() == 0; }));
    rig.advance(1.0);
    EXPECT_EQ(coordinator.state(), State::recording());
    EXPECT_EQ(rig.hookCalls.size(), hookCallsBefore) << "nothing was written over the new dictation";
    EXPECT_FALSE(coordinator.resultStreamFinished());
    EXPECT_TRUE(coordinator.audioCaptureService().isRecording());
    EXPECT_TRUE(rig.backend.stream(1).isRunning());
    EXPECT_EQ(rig.backend.stream(1).stopCount(), 0);

    rig.deliver(constantBuffers(1.0));
    rig.stop();
    ASSERT_TRUE(rig.pumpUntil([&] { return coordinator.resultStreamFinished(); }));
    rig.advance(1.0);
    EXPECT_EQ(coordinator.state(), State::done("fresh start"));
    EXPECT_GT(engine->buffersRead, 0u);
}

// A stop that overtakes the capture start gets no result stream: its finish ends at the next poll instead
// of waiting out its whole time-out (60 s for a batch engine).
TEST(MacRecordingCoordinator, aStopWhileCaptureStartsEndsAtTheNextPoll)
{
    struct Case {
        const char* name;
        bool startAnswers; // the held start completes right after the stop, else never before its 8 s
        double latest; // seconds after the stop by which the error is written
    };
    const Case cases[] = {
        { "the start completes late", true, 0.25 },
        { "the start never completes", false, 8.25 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DictationRig rig;
        auto engine = std::make_shared<Tavrin::Testing::FakeBatchEngine>();
        MacRecordingCoordinator& coordinator = rig.start(engine);
        const std::shared_ptr<StateTimes> times = timeStates(rig);
        startHeld(rig);
        coordinator.stopRecording(rig.store);
        const double stoppedAt = now(rig);
        EXPECT_EQ(coordinator.state(), State::processing());
        if (c.startAnswers) {
            rig.backend.releaseHeldStart(true);
            ASSERT_TRUE(rig.pumpUntil([&] { return coordinator.resultStreamFinished(); }));
        }
        rig.advance(c.latest + 0.05);

        ASSERT_EQ(coordinator.state(), State::error(RecordingError::noTextRecognized()));
        EXPECT_LE(firstAt(times, Kind::error) - stoppedAt, c.latest + 1e-6);
        EXPECT_TRUE(engine->calls.empty());
        EXPECT_TRUE(rig.tones.playedNames().empty()) << "no start tone for a capture that never ran";
        if (!c.startAnswers)
            rig.backend.releaseHeldStart(true);
        ASSERT_TRUE(rig.pumpUntil([&] {
            return rig.backend.heldStartCount() == 0 && !rig.backend.stream(0).isRunning();
        })) << "the late stream is never adopted";
        EXPECT_EQ(coordinator.state(), State::error(RecordingError::noTextRecognized()));
    }
}

// A cancel during the finish ends in idle and stays there: the wait does not turn the emptied text into
// error noTextRecognized, and a running paste neither saves the dictation nor writes done.
TEST(MacRecordingCoordinator, aCancelDuringTheWaitOrThePasteEndsInIdle)
{
    enum class When { polling, settling, pasting };
    struct Case {
        const char* name;
        When when;
    };
    const Case cases[] = {
        { "while polling for text", When::polling },
        { "while late results settle", When::settling },
        { "while the paste waits for the target", When::pasting },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DictationRig rig;
        auto engine = std::make_shared<ScriptedStreamingEngine>(rig.loop);
        engine->keepOpen = c.when != When::pasting;
        if (c.when == When::pasting) {
            engine->atInputEnd = { Tavrin::Testing::finalResult("hello") };
            // The editor is in the background and comes forward only when the test says so.
            rig.workspace.activateImmediately = false;
        }
        MacRecordingCoordinator& coordinator = rig.start(engine);
        rig.startDictation();
        rig.deliver(constantBuffers(1.0));
        if (c.when == When::pasting)
            rig.workspace.frontmost = RunningApplication { 5151, "Files", "nautilus", 0x500001 };
        rig.stop();
        ASSERT_TRUE(rig.pumpUntil([&] { return engine->inputEnded; }));

        switch (c.when) {
        case When::polling:
            rig.advance(1.0);
            break;
        case When::settling:
            rig.advance(1.1);
            engine->results.yield(Tavrin::Testing::partialResult("hello"));
            rig.advance(0.3); // inside the settle from 1.25 s to 1.75 s
            break;
        case When::pasting:
            rig.advance(0.9); // noticed at the poll at 0.25 s, settled at 0.75 s; activation awaited up to 1 s
            ASSERT_EQ(rig.workspace.activationRequests.size(), 1u) << "the paste is running";
            break;
        }
        ASSERT_EQ(coordinator.state(), State::processing());
        coordinator.cancelRecording();
        ASSERT_EQ(coordinator.state(), State::idle());
        // The target coming forward after the cancel must not receive the keystroke.
        if (c.when == When::pasting)
            rig.workspace.makeFrontmost(rig.editor);
        rig.advance(5.0);

        EXPECT_EQ(coordinator.state(), State::idle());
        EXPECT_EQ(rig.hookCalls.back(), State::idle()) << "nothing written after the cancel";
        EXPECT_TRUE(rig.store->allNewestFirst().empty());
        EXPECT_EQ(coordinator.lastTranscription(), std::nullopt);
        EXPECT_EQ(coordinator.rescueAudio(), std::nullopt);
        EXPECT_TRUE(rig.injector.posted.empty());
    }
}

// A save that fails after the paste keeps done and tells the user, so nobody believes the dictation is in
// History when it is not.
TEST(MacRecordingCoordinator, aFailedSaveAfterAPasteKeepsDoneAndTellsTheUser)
{
    DictationRig rig;
    auto engine = std::make_shared<ScriptedStreamingEngine>(rig.loop);
    engine->atInputEnd = { Tavrin::Testing::finalResult("hello there") };
    MacRecordingCoordinator& coordinator = rig.start(engine);
    // The store stays open, but it cannot write: its rollback journal cannot be created (root or not).
    const std::filesystem::path journal = rig.store->file().string() + "-journal";
    ASSERT_TRUE(std::filesystem::create_directory(journal));

    rig.startDictation();
    rig.deliver(constantBuffers(1.0));
    rig.stop();
    ASSERT_TRUE(rig.pumpUntil([&] { return coordinator.resultStreamFinished(); }));
    rig.advance(1.0);

    ASSERT_EQ(coordinator.state(), State::done("hello there"));
    EXPECT_EQ(coordinator.noticeMessage(), std::optional<std::string>("The dictation could not be saved to History"));
    EXPECT_EQ(coordinator.lastPasteResult(), std::optional(TavrinMac::AutoPasteService::PasteResult::success));
    EXPECT_EQ(rig.pasteboard.string(), std::optional<std::string>("hello there"));
    EXPECT_EQ(rig.injector.posted.size(), 4u) << "Ctrl+V was posted";
    EXPECT_EQ(coordinator.lastTranscription(), std::optional<std::string>("hello there"));

    std::filesystem::remove(journal);
    EXPECT_TRUE(rig.store->allNewestFirst().empty());
}

// The result task of a cancelled dictation that ends after a new start leaves the new dictation's result
// stream open, so the new finish still waits for its text.
TEST(MacRecordingCoordinator, aLateResultTaskOfACancelledDictationLeavesTheNextStreamOpen)
{
    DictationRig rig;
    auto engine = std::make_shared<ScriptedStreamingEngine>(rig.loop);
    engine->keepOpen = true;
    MacRecordingCoordinator& coordinator = rig.start(engine);
    rig.startDictation();
    rig.deliver(constantBuffers(0.5));
    ASSERT_TRUE(coordinator.resultTask());

    // The hotkey's cancel and a new start in the same turn of the loop.
    coordinator.cancelRecording();
    rig.startDictation(false);
    ASSERT_EQ(coordinator.state(), State::recording());
    ASSERT_TRUE(
        rig.pumpUntil([&] { return coordinator.audioCaptureService().isRecording() && engine->formats.size() == 2; }));
    // The first capture has ended on its thread and the cancelled result task has run out meanwhile.
    ASSERT_TRUE(rig.pumpUntil([&] { return !rig.backend.stream(0).isRunning(); }));
    rig.advance(0.5);
    EXPECT_FALSE(coordinator.resultStreamFinished());

    rig.deliver(constantBuffers(1.0));
    rig.stop();
    ASSERT_TRUE(rig.pumpUntil([&] { return !rig.backend.stream(1).isRunning(); }));
    rig.advance(1.0);
    EXPECT_EQ(coordinator.state(), State::processing()) << "still waiting for the new dictation's text";
    engine->results.yield(Tavrin::Testing::finalResult("second take"));
    engine->results.finish();
    rig.advance(1.0);
    EXPECT_EQ(coordinator.state(), State::done("second take"));
}
