/*
 * Checks what the floating bar shows and does in each phase of a dictation: its row, middle slot,
 * expanded line, captions and buttons. Most tests build a BarContent, push engine results or
 * states through the dictation's coordinator and then read the model, which answers from the
 * current state. Saving kept audio is a coroutine that stops at the gated panel, so such a test
 * starts the save, answers the panel and pumps the loop before it looks at the result. The paste
 * and error texts are static functions and are checked from tables without a session.
 */
#include "TavrinMac/Shell/FloatingBarContentModel.h"

#include "Support/DictationTestRig.h"
#include "TavrinMac/Rescue/SavePanel.h"
#include "TavrinMac/Shell/WindowOpener.h"

#include "Platform/Async/OneShot.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace TavrinMac;
using Tavrin::Testing::StreamingDictation;
using PasteResult = AutoPasteService::PasteResult;
using Row = FloatingBarContentModel::MainRow;
using Line = FloatingBarContentModel::ExpandedLine;
using Slot = FloatingBarContentModel::MiddleSlot;

namespace {

// The first flag marks settled text and the second a status message; tentative text has neither.
TranscriptionResult partial(std::string text) { return { std::move(text), false, false }; }
// The word final is reserved only in certain places of a declaration, so it can name a function
// here.
TranscriptionResult final(std::string text) { return { std::move(text), true, false }; }
TranscriptionResult status(std::string text) { return { std::move(text), false, true }; }

// A save panel that answers when the test says, so the loop runs while it is open.
class GatedSavePanel final : public SavePanel {
public:
    using Answer = std::optional<std::filesystem::path>;
    // Set from the moment the panel is asked until it is answered; empty means that no save is
    // waiting.
    std::optional<Platform::Async::OneShot<Answer>> pending;
    int requests = 0;

    // The coroutine awaits its own shot while the test completes the copy in pending, so both
    // copies must stand for the same completion. The copy is stored before the wait, as nothing
    // after co_await runs until the answer comes.
    Platform::Async::Task<Answer> chooseDestination(Request) override
    {
        ++requests;
        Platform::Async::OneShot<Answer> shot;
        pending = shot;
        Answer answer = co_await shot;
        co_return answer;
    }
    // Completes the waiting save. Pending is emptied afterwards, so the check in the next
    // startSave() proves that a new panel was opened and does not see the old one. Callers pump
    // the loop next, to let the save run on to its end.
    void answer(Answer destination)
    {
        ASSERT_TRUE(pending);
        pending->complete(std::move(destination));
        pending.reset();
    }
};

// The model is declared last because it is built from the members above it, and so it is also
// destroyed before them. Its two callbacks capture this, so a BarContent has to stay where it was
// made.
struct BarContent {
    StreamingDictation dictation;
    WindowOpener opener;
    GatedSavePanel panel;
    int activations = 0;
    // Empty by default, which means no name is found. The model's callback looks here at each
    // call, so a test can set it after the dictation has ended.
    std::function<std::optional<std::string>(const Platform::Desktop::RunningApplication&)> names;
    FloatingBarContentModel model { { dictation.rig.coordinator, dictation.rig.preferences, opener,
        [this] { ++activations; }, panel, dictation.rig.queue,
        [this](const Platform::Desktop::RunningApplication& app) { return names ? names(app) : std::nullopt; } } };

    // A dictation of a second of sound that the engine finds no words in.
    void failWithKeptAudio()
    {
        dictation.begin();
        // Sound is delivered but no result is sent, so finishing ends in the error for no
        // recognized text and leaves the audio to be rescued.
        dictation.rig.deliver(Tavrin::Testing::constantBuffers(1.0));
        dictation.rig.stop();
        dictation.finish();
        // A failed ASSERT leaves only this helper, not the test that called it; the test's own
        // expectations still run.
        ASSERT_EQ(dictation.coordinator.state(), RecordingState::error(RecordingError::noTextRecognized()));
        ASSERT_TRUE(dictation.coordinator.rescueAudio());
    }
    void startSave()
    {
        // The save is started without being waited for. Pumping runs it as far as the panel, where
        // it stays suspended until answer() is called.
        Platform::Async::startTask(dictation.rig.loop, model.saveRescueAudio(dictation.rig.loop.clocks().wallNow()));
        dictation.rig.pump();
        ASSERT_TRUE(panel.pending) << "the panel is open and the loop keeps running";
    }
};

} // namespace

TEST(FloatingBarContent, pasteNoticesAndCaptionsFollowThePasteOutcome)
{
    // In each row at most one of notice and caption is set: a paste that worked has a caption, one
    // that fell back to copying has a notice, and no result gives neither.
    struct Case {
        std::optional<PasteResult> result;
        std::optional<std::string> name;
        std::optional<std::string> notice;
        std::optional<std::string> caption;
    };
    // An empty name counts as no name, so the caption is "Pasted" and not "Pasted into " with
    // nothing after it. When the text went to the focused window, the target's name is left out
    // even though it is known.
    const std::vector<Case> cases {
        { PasteResult::success, "Gedit", std::nullopt, "Pasted into Gedit" },
        { PasteResult::success, std::nullopt, std::nullopt, "Pasted" },
        { PasteResult::success, "", std::nullopt, "Pasted" },
        { PasteResult::pastedIntoFocusedApplication, "Gedit", std::nullopt, "Pasted into the focused window" },
        { PasteResult::accessibilityNotGranted, "Gedit", "Copied — allow input access to auto-paste", std::nullopt },
        { PasteResult::secureInputActive, "Gedit", "Copied — paste manually (secure field)", std::nullopt },
        { PasteResult::targetAppNotActivatable, "Gedit", "Copied — couldn't reactivate target app", std::nullopt },
        { std::nullopt, "Gedit", std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FloatingBarContentModel::pasteNotice(c.result), c.notice);
        EXPECT_EQ(FloatingBarContentModel::pastedCaption(c.result, c.name), c.caption);
    }
}

TEST(FloatingBarContent, errorTextsAreTheSessionsMessagesWithTheCatalogueTailForAMissingModel)
{
    // The errors that carry a reason put it after a colon; the others have a fixed text.
    const std::vector<std::pair<RecordingError, std::string>> cases {
        { RecordingError::captureFailed("device gone"), "Recording failed: device gone" },
        { RecordingError::rescueSaveFailed("disk full"), "Couldn't save audio: disk full" },
        { RecordingError::modelMissing(), "No speech model installed — open the model catalog to add one." },
        { RecordingError::noTextRecognized(), "No text was recognized — the dictation was not saved" },
        { RecordingError::noAudioInput(), "No audio input available" },
        { RecordingError::audioSystemStalled(), "The audio system is not responding — recording cancelled." },
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(FloatingBarContentModel::errorText(error), text);
}

TEST(FloatingBarContent, theLivePreviewExpandsTheBarOnlyWhenOnAndWithText)
{
    BarContent bar;
    bar.dictation.begin();
    EXPECT_EQ(bar.model.mainRow(), Row::recording);
    bar.dictation.send(partial("hello"));
    EXPECT_FALSE(bar.model.shouldExpand()) << "live preview off: compact whatever arrives";

    // No new result is sent after the switch: "hello" was kept while the preview was off, and the
    // preference is read when the model is asked.
    bar.dictation.rig.preferences.setFlag(FloatingBarContentModel::livePreviewKey, true);
    EXPECT_TRUE(bar.model.shouldExpand());
    EXPECT_EQ(bar.model.expandedLine(), (Line { Line::Kind::livePreview, {}, "", "hello" }))
        << "only the tentative part, in its own colour";
    // The partial repeats the settled text and goes on from it. Only what follows that prefix is
    // tentative, and it keeps its leading space so that the two parts join to "First part. Second
    // more to come".
    bar.dictation.send(final("First part.\n\nSecond"));
    bar.dictation.send(partial("First part.\n\nSecond more\n\nto come"));
    EXPECT_EQ(bar.model.expandedLine(), (Line { Line::Kind::livePreview, {}, "First part. Second", " more to come" }))
        << "each part with paragraph breaks as spaces";
}

TEST(FloatingBarContent, aNoticeBeatsTheStatusWhichBeatsTheMeter)
{
    BarContent bar;
    bar.dictation.begin();
    EXPECT_EQ(bar.model.middleSlot(), (Slot { Slot::Kind::meter, {} }));
    bar.dictation.send(status("Loading model"));
    EXPECT_EQ(bar.model.middleSlot(), (Slot { Slot::Kind::status, "Loading model" }));
    bar.dictation.coordinator.showNotice("Microphone changed");
    EXPECT_EQ(bar.model.middleSlot(), (Slot { Slot::Kind::notice, "Microphone changed" }));
    // The status was only covered by the notice, not replaced, so it shows again once the notice
    // has run out.
    bar.dictation.rig.advance(3.0);
    EXPECT_EQ(bar.model.middleSlot(), (Slot { Slot::Kind::status, "Loading model" })) << "the notice went after 2.5 s";
}

TEST(FloatingBarContent, aPastedDictationShowsTheTargetsNameCompact)
{
    BarContent bar;
    bar.dictation.begin();
    bar.dictation.send(final("Hello there"));
    bar.dictation.rig.stop();
    bar.dictation.finish();
    ASSERT_EQ(bar.dictation.coordinator.state().kind(), RecordingState::Kind::done);
    ASSERT_EQ(bar.dictation.coordinator.lastPasteResult(), PasteResult::success);
    EXPECT_EQ(bar.model.mainRow(), Row::done);
    EXPECT_FALSE(bar.model.shouldExpand());
    EXPECT_EQ(bar.model.pastedCaption(), "Pasted into Gedit") << "the window class stands in for the name";
    // The name is set after the paste is over and still appears, so the caption is worked out on
    // each read and not stored with the result.
    bar.names = [](const Platform::Desktop::RunningApplication&) { return std::optional<std::string>("Text Editor"); };
    EXPECT_EQ(bar.model.doneAccessibilityLabel(), "Pasted into Text Editor");
    // A successful paste has no notice text, but the line still has this kind; the bar stays
    // compact, so the kind alone does not expand it.
    EXPECT_EQ(bar.model.expandedLine().kind, Line::Kind::pasteNotice);
}

TEST(FloatingBarContent, errorsExpandTheBarAndTheCatalogueLinkNeedsTheOpener)
{
    BarContent bar;
    // The state is set directly, without a dictation, so there is no kept audio and no save
    // button.
    bar.dictation.coordinator.setState(RecordingState::error(RecordingError::modelMissing()));
    EXPECT_TRUE(bar.model.shouldExpand());
    EXPECT_EQ(bar.model.mainRow(), Row::error);
    EXPECT_FALSE(bar.model.showsSaveButton());
    EXPECT_EQ(bar.model.expandedLine().kind, Line::Kind::modelCatalogLink);

    bar.model.openModelCatalogFromBar();
    EXPECT_EQ(bar.activations, 1) << "before the opener is set only the application comes forward";
    std::vector<MainPane> opened;
    bar.opener.setOpen([&](MainPane pane) { opened.push_back(pane); });
    // The application comes forward on this call too, which makes two activations but only one
    // opened pane.
    bar.model.openModelCatalogFromBar();
    EXPECT_EQ(bar.activations, 2);
    EXPECT_EQ(opened, std::vector<MainPane> { MainPane::models });

    bar.dictation.coordinator.setState(RecordingState::idle());
    EXPECT_FALSE(bar.model.shouldExpand());
    EXPECT_EQ(bar.model.mainRow(), Row::empty);
}

TEST(FloatingBarContent, theStopButtonStopsOnlyADictationWithAModelContext)
{
    BarContent bar;
    // With no dictation running the call must leave the state idle and not move it to processing.
    bar.model.stopRecording();
    EXPECT_EQ(bar.dictation.coordinator.state(), RecordingState::idle());
    bar.dictation.begin();
    bar.model.stopRecording();
    // The engine is not told to finish, so the state rests at processing.
    bar.dictation.rig.pump();
    EXPECT_EQ(bar.dictation.coordinator.state(), RecordingState::processing());
}

TEST(FloatingBarContent, savingTheKeptAudioGoesIdleKeepsEverythingWhenDismissedAndShowsAFailure)
{
    BarContent bar;
    bar.failWithKeptAudio();
    EXPECT_TRUE(bar.model.showsSaveButton());

    bar.startSave();
    bar.panel.answer(std::nullopt);
    bar.dictation.rig.pump();
    EXPECT_EQ(bar.dictation.coordinator.state(), RecordingState::error(RecordingError::noTextRecognized()));
    EXPECT_TRUE(bar.dictation.coordinator.rescueAudio()) << "dismissed: nothing changes";

    bar.startSave();
    // The folder does not exist, so the write fails after the panel was answered with a valid
    // choice.
    bar.panel.answer(std::filesystem::path("/nonexistent-folder/rescue.wav"));
    bar.dictation.rig.pump();
    ASSERT_EQ(bar.dictation.coordinator.state().kind(), RecordingState::Kind::error);
    EXPECT_EQ(bar.dictation.coordinator.state().error()->kind(), RecordingError::Kind::rescueSaveFailed);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the system's reason open.
    EXPECT_EQ(bar.dictation.coordinator.state().error()->message().rfind("Couldn't save audio: ", 0), 0u);
    EXPECT_TRUE(bar.model.showsSaveButton()) << "the audio is still kept for another try";

    Tavrin::Testing::TemporaryFolder folder;
    bar.startSave();
    bar.panel.answer(folder.path() / "rescue.wav");
    bar.dictation.rig.pump();
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "rescue.wav"));
    // Only a save that succeeded drops the audio and the error; the two attempts before it had to
    // leave the audio for this one.
    EXPECT_EQ(bar.dictation.coordinator.state(), RecordingState::idle());
    EXPECT_EQ(bar.dictation.coordinator.rescueAudio(), std::nullopt);
}

// The save panel does not block the loop: a new dictation may start while it is open.
TEST(FloatingBarContent, aSaveAnsweredAfterANewDictationStartedLeavesThatDictationAlone)
{
    // Both endings matter: a success would normally set the state to idle and a failure would set
    // an error, and either would disturb the new recording.
    for (bool saved : { true, false }) {
        BarContent bar;
        bar.failWithKeptAudio();
        bar.startSave();
        bar.dictation.begin();
        ASSERT_EQ(bar.dictation.coordinator.state(), RecordingState::recording());

        Tavrin::Testing::TemporaryFolder folder;
        bar.panel.answer(saved ? folder.path() / "rescue.wav" : std::filesystem::path("/nonexistent-folder/x.wav"));
        bar.dictation.rig.pump();
        EXPECT_EQ(bar.dictation.coordinator.state(), RecordingState::recording()) << (saved ? "saved" : "failed");
        EXPECT_TRUE(bar.dictation.coordinator.audioCaptureService().isRecording());
        // The folder is new in each round, so the file can come only from this save; in the
        // failing round the path lies elsewhere and the folder stays empty.
        EXPECT_EQ(std::filesystem::exists(folder.path() / "rescue.wav"), saved) << "the chosen file is still written";
    }
}
