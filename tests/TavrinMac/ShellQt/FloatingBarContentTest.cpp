// FloatingBarContentTest.cpp - the bar widget over a real session on the dictation rig: what it shows and
// names in each state, the size it asks for, and what its buttons do.
#include "TavrinMac/ShellQt/FloatingBarContent.h"

#include "Platform/Async/OneShot.h"
#include "Support/DictationTestRig.h"
#include "TavrinMac/Design/Palette.h"
#include "TavrinMac/Rescue/SavePanel.h"
#include "TavrinMac/Shell/WindowOpener.h"
#include "TavrinMac/ShellQt/BarSpinner.h"
#include "TavrinMac/ShellQt/ChangeRelay.h"
#include "TavrinMac/ShellQt/ExpandedLineLabel.h"
#include "TavrinMac/ShellQt/SymbolIcons.h"
#include "TavrinMac/ShellQt/WaveformMeter.h"
#include "WidgetTestRig.h"

#include <QAbstractButton>
#include <QLabel>

#include <gtest/gtest.h>

using namespace TavrinMac;
using namespace Tavrin::Testing;
using Tavrin::Testing::StreamingDictation;
using Row = FloatingBarContentModel::MainRow;

namespace {

// Drives the bar widget through dictation states without a real window or desktop and reads back
// which parts show, their texts and their accessible names. The small helpers build recogniser
// results, BarRig joins a streaming dictation, two change relays and a save panel answered by the
// test, and each test makes its own rig. States come about in two ways: by playing a dictation
// through, which can leave kept audio, or by setting the coordinator's state directly, which
// leaves none. Queued work moves only when the rig is pumped or its clock advanced.
TranscriptionResult partialText(std::string text) { return { std::move(text), false, false }; }
TranscriptionResult finalText(std::string text) { return { std::move(text), true, false }; }
TranscriptionResult statusText(std::string text) { return { std::move(text), false, true }; }

// Stands in for the save dialog: the request stays suspended until the test completes `pending`,
// with a path for a chosen file or nullopt for a dismissed dialog.
class AnsweredSavePanel final : public SavePanel {
public:
    using Answer = std::optional<std::filesystem::path>;
    // Empty until a request has really started, so it also tells whether the panel was opened.
    std::optional<Platform::Async::OneShot<Answer>> pending;

    Platform::Async::Task<Answer> chooseDestination(Request) override
    {
        Platform::Async::OneShot<Answer> shot;
        // The stored copy and the awaited one share their completion, so completing `pending` from
        // the test resumes the coroutine here.
        pending = shot;
        Answer answer = co_await shot;
        co_return answer;
    }
};

// The members are in order of dependency: the coordinator reference and both relays need the
// dictation declared above them.
struct BarRig : DesignRig {
    StreamingDictation dictation;
    MacRecordingCoordinator& coordinator = dictation.coordinator;
    WindowOpener opener;
    AnsweredSavePanel savePanel;
    // Each size report from the bar in order, true for expanded.
    std::vector<bool> expansions;
    // Null unless a test sets it, and then the done row falls back to its caption.
    QIcon targetIcon;
    ChangeRelay* coordinatorChanges = ChangeRelay::follow(coordinator);
    ChangeRelay* captureChanges = ChangeRelay::follow(coordinator.audioCaptureService());
    std::unique_ptr<FloatingBarContent> content;

    BarRig() { }
    ~BarRig()
    {
        // The widget was given references to both relays, so it goes before they are deleted.
        content.reset();
        delete coordinatorChanges;
        delete captureChanges;
    }

    // Builds the bar and shows it at its compact size. The icon lookup reads targetIcon when it is
    // called, so a test may set the icon at any time before the paste. A second call would replace
    // the first bar.
    FloatingBarContent& show()
    {
        content = std::make_unique<FloatingBarContent>(
            FloatingBarContentModel::Environment {
                dictation.rig.coordinator, dictation.rig.preferences, opener, [] {}, savePanel, dictation.rig.queue },
            FloatingBarContent::Context { dictation.rig.loop, design, *coordinatorChanges, *captureChanges,
                [this](const Platform::Desktop::RunningApplication&) { return targetIcon; } },
            [this](bool expanded) { expansions.push_back(expanded); });
        content->resize(FloatingBarContent::compactWidth, FloatingBarContent::mainRowHeight);
        content->show();
        return *content;
    }
    // Sizes the bar as its window would.
    void fit()
    {
        // The bar only reports that it wants to grow. With no window around it to act on that, the
        // test has to resize it before checking parts that need the room.
        content->resize(content->isExpanded() ? FloatingBarContent::expandedWidth : FloatingBarContent::compactWidth,
            content->isExpanded() ? 80 : 44);
    }
    // Asks whether a part is hidden below the bar, whatever the state of the bar's own window.
    bool shows(const QWidget& part) const { return part.isVisibleTo(content.get()); }

    // Plays a whole dictation with recognised text, up to the done state.
    void pastedDictation()
    {
        dictation.begin();
        dictation.send(finalText("Hello there"));
        dictation.rig.stop();
        dictation.finish();
        ASSERT_EQ(coordinator.state().kind(), RecordingState::Kind::done);
    }
    // Sound without any recognised text: finishing fails and keeps the audio, which is what brings
    // up the save button.
    void failWithKeptAudio()
    {
        dictation.begin();
        dictation.rig.deliver(Tavrin::Testing::constantBuffers(1.0));
        dictation.rig.stop();
        dictation.finish();
        ASSERT_EQ(coordinator.state(), RecordingState::error(RecordingError::noTextRecognized()));
    }
};

} // namespace

// Walks one bar through idle, recording, processing, done and two errors, so it also shows that
// each state takes away the parts of the one before.
TEST(FloatingBarContentWidget, showsPerStateItsRowsTextsAndAccessibleNames)
{
    BarRig rig;
    FloatingBarContent& bar = rig.show();
    // Visibility in a fixed order: stop button, spinner, meter, middle text, done row, error
    // symbol, save button. It is evaluated anew at each call.
    const auto mainParts = [&] {
        return std::vector<bool> { rig.shows(bar.stopButton()), rig.shows(bar.spinner()), rig.shows(bar.meter()),
            rig.shows(bar.middleText()), rig.shows(bar.doneRow()), rig.shows(bar.statusSymbol(Row::error)),
            rig.shows(bar.saveButton()) };
    };
    EXPECT_EQ(mainParts(), (std::vector<bool> { false, false, false, false, false, false, false })) << "idle: empty";
    EXPECT_FALSE(bar.isExpanded());

    rig.dictation.begin();
    EXPECT_EQ(mainParts(), (std::vector<bool> { true, false, true, false, false, false, false })) << "recording";
    EXPECT_EQ(bar.stopButton().accessibleName(), "Stop recording");
    EXPECT_TRUE(bar.meter().isActive());

    rig.dictation.send(finalText("Hello there"));
    // Stopping leaves the dictation in processing until finish() is called, which gives the checks
    // below a steady state to look at.
    rig.dictation.rig.stop();
    ASSERT_EQ(rig.coordinator.state().kind(), RecordingState::Kind::processing);
    EXPECT_EQ(mainParts(), (std::vector<bool> { false, true, true, false, false, false, false })) << "processing";
    EXPECT_FALSE(bar.meter().isActive()) << "grey while processing";
    EXPECT_TRUE(bar.spinner().isSpinning());
    rig.dictation.finish();

    ASSERT_EQ(rig.coordinator.state().kind(), RecordingState::Kind::done);
    EXPECT_EQ(mainParts(), (std::vector<bool> { false, false, false, false, true, false, false })) << "done";
    EXPECT_EQ(bar.doneRow().accessibleName(), "Pasted into Gedit") << "the window class stands in for the name";
    EXPECT_TRUE(rig.shows(bar.doneCaption()));
    EXPECT_EQ(bar.doneCaption().accessibleName(), "Pasted into Gedit");
    // The ellipsis is taken out before comparing, so a caption cut to "Pasted into…" passes as a
    // beginning of the full text.
    EXPECT_TRUE(QString("Pasted into Gedit").startsWith(bar.doneCaption().text().remove(QChar(0x2026))))
        << "one line, cut at its end where the compact bar is too narrow";
    EXPECT_FALSE(bar.isExpanded());

    // Set directly, so there is no kept audio for a save button to offer.
    rig.coordinator.setState(RecordingState::error(RecordingError::captureFailed("device gone")));
    EXPECT_EQ(mainParts(), (std::vector<bool> { false, false, false, false, false, true, false }))
        << "error without kept audio: no save button";
    EXPECT_TRUE(bar.isExpanded());
    rig.fit();
    EXPECT_TRUE(rig.shows(bar.expandedLine())) << "once its window has grown";
    EXPECT_EQ(bar.expandedLine().text(), "Recording failed: device gone");

    rig.coordinator.setState(RecordingState::error(RecordingError::modelMissing()));
    // This error puts a button that opens the model catalog where the others have a line of text.
    EXPECT_FALSE(rig.shows(bar.expandedLine()));
    EXPECT_TRUE(rig.shows(bar.modelCatalogButton()));
    EXPECT_EQ(bar.modelCatalogButton().text(), "No speech model installed — open the model catalog to add one.");
}

// Covers the save button after a dictation without text, and that dismissing the dialog leaves
// both the error and the button as they were.
TEST(FloatingBarContentWidget, afterAFailureWithKeptAudioOffersSaveAudio)
{
    BarRig rig;
    FloatingBarContent& bar = rig.show();
    rig.failWithKeptAudio();
    EXPECT_TRUE(rig.shows(bar.statusSymbol(Row::error)));
    EXPECT_TRUE(rig.shows(bar.saveButton()));
    EXPECT_EQ(bar.saveButton().text(), "Save audio…");
    EXPECT_EQ(bar.saveButton().accessibleName(), "Save audio");
    EXPECT_EQ(bar.expandedLine().text(), "No text was recognized — the dictation was not saved");
    // Too long for one line of the bar: shown whole on two.
    rig.fit();
    // Checked after fit(), as wrapping depends on the width the line really has.
    EXPECT_TRUE(bar.expandedLine().wraps());
    EXPECT_EQ(bar.expandedLine().shownText(), "No text was recognized — the dictation was not saved");

    click(bar.saveButton());
    // The click only starts the request; pumping lets it run as far as the open panel.
    rig.dictation.rig.pump();
    ASSERT_TRUE(rig.savePanel.pending) << "the panel is open and the loop runs";
    // nullopt is the answer of a dismissed dialog.
    rig.savePanel.pending->complete(std::nullopt);
    rig.dictation.rig.pump();
    EXPECT_EQ(rig.coordinator.state(), RecordingState::error(RecordingError::noTextRecognized()))
        << "dismissed: nothing changes";
    EXPECT_TRUE(rig.shows(bar.saveButton()));
}

TEST(FloatingBarContentWidget, aPasteIntoAnApplicationWithAnIconShowsTheIconInsteadOfTheCaption)
{
    BarRig rig;
    // Which symbol it is does not matter, only that the icon is not null.
    rig.targetIcon = SymbolIcons::icon("globe", Qt::black);
    FloatingBarContent& bar = rig.show();
    rig.pastedDictation();
    EXPECT_TRUE(rig.shows(bar.doneIcon()));
    EXPECT_EQ(bar.doneIcon().size(), QSize(24, 24));
    EXPECT_FALSE(rig.shows(bar.doneCaption()));
    // The accessible name stays the same when the icon replaces the caption, so a screen reader
    // still hears the target.
    EXPECT_EQ(bar.doneRow().accessibleName(), "Pasted into Gedit");
}

// Builds up the three layers of the middle area one by one and then takes the top one off again.
TEST(FloatingBarContentWidget, aNoticeBeatsTheStatusWhichBeatsTheMeter)
{
    BarRig rig;
    FloatingBarContent& bar = rig.show();
    rig.dictation.begin();
    EXPECT_TRUE(rig.shows(bar.meter()));
    rig.dictation.send(statusText("Loading model"));
    EXPECT_FALSE(rig.shows(bar.meter()));
    EXPECT_EQ(bar.middleText().text(), "Loading model");
    // Status and notice differ in ink as well as in text. Comparing rgb() leaves the alpha out.
    EXPECT_EQ(
        bar.middleText().palette().color(QPalette::WindowText).rgb(), rig.design.color(Palette::inkTertiary).rgb());
    rig.coordinator.showNotice("Microphone changed");
    EXPECT_EQ(bar.middleText().text(), "Microphone changed");
    EXPECT_EQ(
        bar.middleText().palette().color(QPalette::WindowText).rgb(), rig.design.color(Palette::inkSecondary).rgb());
    // Past the notice's time on screen. The status was never withdrawn, so it comes back by
    // itself.
    rig.dictation.rig.advance(3.0);
    EXPECT_EQ(bar.middleText().text(), "Loading model") << "the notice went";
}

// Follows the preview from compact to expanded and back, checking both the text shown and the size
// reports.
TEST(FloatingBarContentWidget, theLivePreviewExpandsTheBarAndShowsTheTextsTail)
{
    BarRig rig;
    FloatingBarContent& bar = rig.show();
    EXPECT_EQ(rig.expansions, std::vector<bool> { false }) << "the first appearance reports the size";
    rig.dictation.begin();
    rig.dictation.send(partialText("hello"));
    EXPECT_FALSE(bar.isExpanded()) << "live preview off: compact";

    // Switched on in the middle of a recording: the results that follow already obey it.
    rig.dictation.rig.preferences.setFlag(FloatingBarContentModel::livePreviewKey, true);
    rig.dictation.send(finalText("First paragraph.\n\nThen a rather long second paragraph that goes on"));
    rig.dictation.send(
        partialText("First paragraph.\n\nThen a rather long second paragraph that goes on and ends here"));
    EXPECT_TRUE(bar.isExpanded());
    // Two results arrived while expanded but added only one true, so a size is reported only when
    // it changes.
    EXPECT_EQ(rig.expansions, (std::vector<bool> { false, true }));
    rig.fit();
    EXPECT_TRUE(rig.shows(bar.expandedLine()));
    EXPECT_TRUE(bar.expandedLine().isLivePreview());
    // The label's full text has the blank line folded into one space; what fits on screen is
    // checked separately below.
    EXPECT_EQ(
        bar.expandedLine().text(), "First paragraph. Then a rather long second paragraph that goes on and ends here")
        << "paragraph breaks as one space";
    // Cut at the front, unlike the done caption, because the end of the text is what the user has
    // just said.
    const QString shown = bar.expandedLine().shownText();
    EXPECT_TRUE(shown.startsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("and ends here")) << "the newest words stay visible";

    // Cancelling removes the preview, and the return to compact is the third and last report.
    rig.coordinator.cancelRecording();
    rig.dictation.rig.pump();
    EXPECT_FALSE(bar.isExpanded());
    EXPECT_EQ(rig.expansions, (std::vector<bool> { false, true, false }));
}

// The same button is clicked without a dictation and then during one.
TEST(FloatingBarContentWidget, theStopButtonStopsTheDictation)
{
    BarRig rig;
    FloatingBarContent& bar = rig.show();
    click(bar.stopButton());
    EXPECT_EQ(rig.coordinator.state(), RecordingState::idle()) << "no dictation: nothing happens";
    rig.dictation.begin();
    click(bar.stopButton());
    rig.dictation.rig.pump();
    // No finish() here, so the dictation stays in processing and the effect of the click can be
    // seen.
    EXPECT_EQ(rig.coordinator.state(), RecordingState::processing());
}

// One bar takes all the messages in turn, so each has to replace the text of the one before.
TEST(FloatingBarContentWidget, everyErrorShowsItsMessageAboveTheWarning)
{
    BarRig rig;
    FloatingBarContent& bar = rig.show();
    const std::vector<std::pair<RecordingError, QString>> cases {
        { RecordingError::noAudioInput(), "No audio input available" },
        { RecordingError::audioSystemStalled(), "The audio system is not responding — recording cancelled." },
        { RecordingError::rescueSaveFailed("disk full"), "Couldn't save audio: disk full" },
        { RecordingError::noTextRecognized(), "No text was recognized — the dictation was not saved" },
    };
    for (const auto& [error, text] : cases) {
        rig.coordinator.setState(RecordingState::error(error));
        // The first error finds the bar at its compact width, where the expanded line does not
        // show yet.
        rig.fit();
        EXPECT_TRUE(rig.shows(bar.statusSymbol(Row::error))) << text.toStdString();
        EXPECT_TRUE(rig.shows(bar.expandedLine())) << text.toStdString();
        EXPECT_FALSE(rig.shows(bar.modelCatalogButton()));
        EXPECT_EQ(bar.expandedLine().text(), text);
        EXPECT_EQ(bar.expandedLine().accessibleName(), text);
    }
}

// A new rig for each setting, so that both runs see the line appear for the first time.
TEST(FloatingBarContentWidget, theExpandedLineFadesInUnlessMotionIsReduced)
{
    for (bool reduceMotion : { false, true }) {
        BarRig rig;
        // Set before the bar is built, so it holds from the first state on.
        rig.accessibility.setReduceMotion(reduceMotion);
        FloatingBarContent& bar = rig.show();
        rig.coordinator.setState(RecordingState::error(RecordingError::noAudioInput()));
        EXPECT_TRUE(bar.isExpanded());
        // Read straight after the state change, while an animation would still be under way. With
        // reduced motion the bar is expanded just the same, only without the fade.
        EXPECT_EQ(bar.isExpandedAreaFading(), !reduceMotion) << (reduceMotion ? "reduced" : "animated");
    }
}
