/*
 * Plays dictation sessions against the live test step and checks the rehearsal switch, the pass,
 * the practice field, the record button and the status line. The rig holds the session's state,
 * paste result and clipboard, which the step reads through callbacks, and it counts what the step
 * asks for in return. State changes reach the step only through handleStateChange(), while the
 * button and the status read the state directly. Delayed work runs on a manual loop, so time moves
 * only when a test advances it.
 */
#include "TavrinMac/Onboarding/OnboardingLiveTestStep.h"

#include "Platform/Async/ManualLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace TavrinMac;
using PasteResult = AutoPasteService::PasteResult;
using Tone = OnboardingLiveTestStep::StatusTone;
using namespace std::chrono_literals;

namespace {

// A scripted dictation session and clipboard around one step.
struct LiveTestRig {
    Platform::Async::ManualLoop loop;
    RecordingState state;
    std::optional<std::string> statusMessage;
    std::optional<PasteResult> pasteResult;
    std::optional<std::string> clipboard;
    std::vector<bool> rehearsalWrites;
    int starts = 0;
    int stops = 0;
    int clipboardReads = 0;
    int hotkeyChecks = 0;
    // Shared with the step by reference: the step sets it on a pass, and a test may set it to
    // change the status.
    bool passed = false;
    std::shared_ptr<OnboardingLiveTestStep> step;

    // The callbacks capture this, so a rig must stay at its address for as long as the step lives.
    LiveTestRig()
    {
        step = OnboardingLiveTestStep::create(
            { loop, [this] { return state; }, [this] { return statusMessage; }, [this] { return pasteResult; },
                [this](bool on) { rehearsalWrites.push_back(on); }, [this] { ++starts; }, [this] { ++stops; },
                [this] {
                    ++clipboardReads;
                    return clipboard;
                },
                [this] { ++hotkeyChecks; } },
            passed);
    }
    // Releases the step first and then drains the loop, while the fields used by the callbacks
    // still exist.
    ~LiveTestRig()
    {
        step.reset();
        loop.runUntilIdle();
    }
    // The session moves to `next` and the step hears of it.
    void move(RecordingState next)
    {
        // The stored state changes before the step is told, so whatever it reads back during the
        // call matches the announced state.
        state = std::move(next);
        step->handleStateChange(state);
    }
};

} // namespace

TEST(OnboardingLiveTestStep, AppearingArmsTheRehearsalAndLeavingDisarmsIt)
{
    LiveTestRig rig;
    rig.step->beginRehearsal();
    EXPECT_EQ(rig.hotkeyChecks, 1);
    EXPECT_TRUE(rig.step->mockFieldFocused());
    rig.step->endRehearsal();
    EXPECT_EQ(rig.rehearsalWrites, (std::vector { true, false }));
}

TEST(OnboardingLiveTestStep, ReArmsTheRehearsalAfterAnErrorOnlyUntilPassed)
{
    LiveTestRig rig;
    rig.step->beginRehearsal();
    rig.move(RecordingState::recording());
    rig.move(RecordingState::error(RecordingError::noTextRecognized()));
    // The first write comes from beginRehearsal(), the second from the error. The later error adds
    // none, because the done state in between has already passed the test.
    EXPECT_EQ(rig.rehearsalWrites, (std::vector { true, true }));
    EXPECT_FALSE(rig.passed);

    rig.move(RecordingState::done("Speaking is faster than typing."));
    rig.move(RecordingState::error(RecordingError::modelMissing()));
    EXPECT_EQ(rig.rehearsalWrites, (std::vector { true, true }));
    EXPECT_TRUE(rig.passed) << "an error after a pass keeps it";
}

TEST(OnboardingLiveTestStep, ArrivingWhileTheSessionHoldsDoneDoesNotPass)
{
    LiveTestRig rig;
    // Assigned directly, without move(), so the step is never told of this result. A pass needs a
    // done state announced during the rehearsal, not one found on arrival.
    rig.state = RecordingState::done("from an earlier step");
    rig.step->beginRehearsal();
    EXPECT_FALSE(rig.passed);
    EXPECT_EQ(rig.step->status(), std::nullopt);
    EXPECT_EQ(rig.step->mockText(), "");
}

TEST(OnboardingLiveTestStep, WithoutASuccessfulPasteTheFieldTakesTheClipboardAtOnce)
{
    struct Case {
        std::optional<PasteResult> result;
        std::optional<std::string> clipboard;
        std::string expected;
    };
    // A missing paste result is treated like a failed one. The clipboard is preferred, and the
    // text of the done state fills in when the clipboard is empty, as in the third case.
    const std::vector<Case> cases {
        { std::nullopt, "clipboard text", "clipboard text" },
        { PasteResult::accessibilityNotGranted, "clipboard text", "clipboard text" },
        { PasteResult::secureInputActive, std::nullopt, "dictated" },
    };
    for (const Case& c : cases) {
        LiveTestRig rig;
        rig.step->beginRehearsal();
        rig.step->setMockText("typed before");
        rig.pasteResult = c.result;
        rig.clipboard = c.clipboard;
        rig.move(RecordingState::done("dictated"));
        EXPECT_EQ(rig.step->mockText(), c.expected) << "replaced, not appended";
        EXPECT_TRUE(rig.passed);
    }
}

TEST(OnboardingLiveTestStep, ASuccessfulPasteIsCheckedAfterFourTenthsOfASecond)
{
    LiveTestRig rig;
    rig.step->beginRehearsal();
    rig.pasteResult = PasteResult::success;
    rig.clipboard = "dictated";
    rig.move(RecordingState::done("dictated"));
    // The pass is immediate; only filling the field waits, to give the paste time to arrive.
    EXPECT_TRUE(rig.passed);
    EXPECT_EQ(rig.step->mockText(), "");

    // Stops one millisecond short of the delay to pin the boundary: with 400 ms the field is still
    // empty at 399 and filled at 400.
    rig.loop.advance(OnboardingLiveTestStep::pasteCheckDelay - 1ms);
    EXPECT_EQ(rig.step->mockText(), "");
    rig.loop.advance(1ms);
    EXPECT_EQ(rig.step->mockText(), "dictated") << "the paste went elsewhere: the field shows the clipboard";
}

TEST(OnboardingLiveTestStep, APasteThatLandedInTheFieldIsLeftAsItIs)
{
    LiveTestRig rig;
    rig.step->beginRehearsal();
    rig.pasteResult = PasteResult::success;
    // Differs from the dictated text, so that an overwrite would show.
    rig.clipboard = "something else";
    rig.move(RecordingState::done("dictated"));
    // The field merely contains the dictated text, which is enough to count as landed; an equality
    // check would wrongly replace the note.
    rig.step->setMockText("note: dictated");
    rig.loop.advance(1s);
    EXPECT_EQ(rig.step->mockText(), "note: dictated");
}

TEST(OnboardingLiveTestStep, AStepGoneBeforeThePasteCheckIsLeftAlone)
{
    LiveTestRig rig;
    rig.step->beginRehearsal();
    rig.pasteResult = PasteResult::success;
    rig.clipboard = "dictated";
    rig.move(RecordingState::done("dictated"));
    rig.step.reset();
    rig.loop.advance(1s);
    // The clipboard is read when the check runs, not when it is scheduled, so a step that is gone
    // leaves it unread.
    EXPECT_EQ(rig.clipboardReads, 0);
}

TEST(OnboardingLiveTestStep, TheRecordButtonFollowsTheSessionsState)
{
    struct Case {
        RecordingState state;
        int starts;
        int stops;
        std::string title;
        bool enabled;
    };
    // Idle, done and error all allow a new start. Processing keeps the start title but disables
    // the button, and toggling then neither starts nor stops.
    const std::vector<Case> cases {
        { RecordingState::idle(), 1, 0, "No luck with the key? Click to record", true },
        { RecordingState::done("x"), 1, 0, "No luck with the key? Click to record", true },
        { RecordingState::error(RecordingError::modelMissing()), 1, 0, "No luck with the key? Click to record", true },
        { RecordingState::recording(), 0, 1, "Stop recording", true },
        { RecordingState::processing(), 0, 0, "No luck with the key? Click to record", false },
    };
    for (const Case& c : cases) {
        LiveTestRig rig;
        rig.state = c.state;
        EXPECT_EQ(rig.step->recordButtonTitle(), c.title);
        EXPECT_EQ(rig.step->isRecordButtonEnabled(), c.enabled);
        rig.step->toggleRecording();
        EXPECT_EQ(rig.starts, c.starts);
        EXPECT_EQ(rig.stops, c.stops);
    }
}

TEST(OnboardingLiveTestStep, TheStatusPrefersErrorsThenEngineMessagesThenThePhase)
{
    LiveTestRig rig;
    rig.statusMessage = "Loading model…";
    rig.state = RecordingState::error(RecordingError::modelMissing());
    auto status = rig.step->status();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->tone, Tone::error);
    EXPECT_EQ(status->text, RecordingError::modelMissing().message());
    // The hint belongs to the missing model; the error without recognised text, checked next, has
    // an empty one.
    EXPECT_EQ(status->hint, "Go back one step and download the model.");

    rig.state = RecordingState::error(RecordingError::noTextRecognized());
    EXPECT_EQ(rig.step->status()->hint, "");

    // The engine message is still set, so it hides "Listening..." until it is reset; during the
    // errors above it was itself hidden.
    rig.state = RecordingState::recording();
    EXPECT_EQ(rig.step->status()->text, "Loading model…");
    rig.statusMessage.reset();
    EXPECT_EQ(rig.step->status()->text, "Listening...");
    rig.state = RecordingState::processing();
    EXPECT_EQ(rig.step->status()->text, "Transcribing...");

    // Idle has no status of its own, so nothing is shown until a pass supplies the success text.
    rig.state = RecordingState::idle();
    EXPECT_EQ(rig.step->status(), std::nullopt);
    rig.passed = true;
    status = rig.step->status();
    EXPECT_EQ(status->text, "Copied — the text is in your clipboard.");
    EXPECT_EQ(status->tone, Tone::success);
}
