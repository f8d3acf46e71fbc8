// BarScreenshots.cpp - renders the floating bar in every state, light and dark, into PNG files for a
// person to look at (make screenshots). Not a test: it checks nothing.
#include "Platform/Async/ManualLoop.h"
#include "Platform/Async/ManualWorkQueue.h"
#include "Support/DictationTestRig.h"
#include "TavrinMac/Shell/GrainTiles.h"
#include "TavrinMac/Shell/WindowOpener.h"
#include "TavrinMac/Shell/Fakes/FakeAccessibilitySettings.h"
#include "TavrinMac/Shell/Fakes/FakeAppearance.h"
#include "TavrinMac/Shell/Fakes/FakeScreenInfo.h"
#include "TavrinMac/ShellQt/ChangeRelay.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"
#include "TavrinMac/ShellQt/FloatingBarContent.h"
#include "TavrinMac/ShellQt/QtSavePanel.h"

#include <QApplication>
#include <QPainter>

#include <filesystem>
#include <functional>
#include <iostream>

using namespace TavrinMac;

namespace {

// Renders a table of named bar states to PNG files. For each theme main walks the table, and
// render() builds a fresh dictation and bar, lets the shot's arrange function drive the dictation
// into its state, runs the pending work by hand and grabs the widget. Nine shots in two themes
// give 18 pictures. Nothing is shared between pictures except the QApplication and the output
// folder.
struct Shot {
    const char* name;
    std::function<void(Tavrin::Testing::StreamingDictation&)> arrange;
};

// Everything the bar depends on is local, so a state or a preference set by one shot cannot reach
// the next.
void render(const Shot& shot, bool dark, const std::filesystem::path& folder)
{
    Tavrin::Testing::StreamingDictation dictation;
    Platform::Async::ManualLoop tileLoop;
    Platform::Async::ManualWorkQueue tileWorkers;
    FakeScreenInfo screens;
    // The tiles get a loop and a work queue that move only when told to, so their work waits for
    // the explicit runs below.
    std::shared_ptr<GrainTiles> tiles = GrainTiles::create(tileLoop, tileWorkers, screens);
    FakeAppearance appearance;
    appearance.setDark(dark);
    FakeAccessibilitySettings accessibility;
    // The settled look: nothing is half-way through an animation when the picture is taken.
    accessibility.setReduceMotion(true);
    DesignEnvironment design(appearance, accessibility, tiles.get());
    WindowOpener opener;
    QtSavePanel savePanel;
    // The relays are raw pointers owned here, deleted at the end of the function.
    ChangeRelay* coordinatorChanges = ChangeRelay::follow(dictation.coordinator);
    ChangeRelay* captureChanges = ChangeRelay::follow(dictation.coordinator.audioCaptureService());
    {
        // The inner scope destroys the bar before the relays it was given are deleted.
        FloatingBarContent bar(
            { dictation.rig.coordinator, dictation.rig.preferences, opener, [] {}, savePanel, dictation.rig.queue },
            { dictation.rig.loop, design, *coordinatorChanges, *captureChanges }, [](bool) {});
        bar.resize(160, 44);
        bar.show();
        shot.arrange(dictation);
        // Workers first, then the loop, so that results the workers hand to the loop are handled
        // before the grab.
        tileWorkers.runAll();
        tileLoop.runUntilIdle();
        // Only now is it known whether the state expands the bar. No real window does the resizing
        // here, so the size is set by hand.
        bar.resize(bar.isExpanded() ? 300 : 160, bar.isExpanded() ? 80 : 44);
        QCoreApplication::processEvents();
        // On a neutral backdrop, as the bar floats over other windows.
        QImage picture(bar.width() + 40, bar.height() + 40, QImage::Format_ARGB32);
        // The picture is 20 wider than the bar on every side: an expanded bar of 300 x 80 gives
        // 340 x 120.
        picture.fill(dark ? QColor(0x30, 0x30, 0x34) : QColor(0xD8, 0xDC, 0xE2));
        QPainter painter(&picture);
        painter.drawPixmap(20, 20, bar.grab());
        // The painter has to let go of the image before it is saved.
        painter.end();
        // For example "idle-light.png" and "idle-dark.png".
        const std::filesystem::path file = folder / (std::string(shot.name) + (dark ? "-dark.png" : "-light.png"));
        picture.save(QString::fromStdString(file.string()));
        std::cout << file.string() << "\n";
    }
    delete coordinatorChanges;
    delete captureChanges;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform while the application object is constructed, so this has to come
    // first. With "offscreen" no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Without an argument the folder is relative to the working directory.
    const std::filesystem::path folder = argc > 1 ? std::filesystem::path(argv[1]) : "build/screenshots";
    std::filesystem::create_directories(folder);
    using Dictation = Tavrin::Testing::StreamingDictation;
    // Both flags are off: the text is neither final nor a status message.
    const TranscriptionResult words { "and the second paragraph goes on", false, false };
    const std::vector<Shot> shots {
        { "idle", [](Dictation&) {} },
        { "recording",
            [](Dictation& d) {
                d.begin();
                d.rig.deliver(Tavrin::Testing::constantBuffers(0.5, 0.3f));
            } },
        { "recording-notice",
            [](Dictation& d) {
                d.begin();
                d.coordinator.showNotice("Microphone changed");
            } },
        { "recording-live-preview",
            [&](Dictation& d) {
                // Set before the dictation begins, since the preview text expands the bar only
                // with this preference on.
                d.rig.preferences.setFlag(FloatingBarContentModel::livePreviewKey, true);
                d.begin();
                d.send({ "First paragraph.\n\nThen", true, false });
                // A partial result repeats the whole text so far, the final part included, and
                // does not just add the new words.
                d.send({ "First paragraph.\n\nThen " + words.text, false, false });
            } },
        { "processing",
            [](Dictation& d) {
                d.begin();
                d.rig.deliver(Tavrin::Testing::constantBuffers(0.5, 0.3f));
                // Stopped but never finished, which leaves the dictation in its processing state.
                d.coordinator.stopRecording(d.rig.store);
                d.rig.pump();
            } },
        { "done",
            [](Dictation& d) {
                d.begin();
                d.send({ "Hello there", true, false });
                d.rig.stop();
                d.finish();
            } },
        { "error-capture",
            [](Dictation& d) {
                // The state is set directly, without a recording, so there is no kept audio and no
                // save button.
                d.coordinator.setState(RecordingState::error(RecordingError::captureFailed("device gone")));
            } },
        { "error-model-missing",
            [](Dictation& d) { d.coordinator.setState(RecordingState::error(RecordingError::modelMissing())); } },
        { "error-kept-audio",
            [](Dictation& d) {
                d.begin();
                // Sound is delivered but no text is sent, so finishing ends in an error with the
                // audio kept.
                d.rig.deliver(Tavrin::Testing::constantBuffers(1.0));
                d.rig.stop();
                d.finish();
            } },
    };
    for (bool dark : { false, true })
        for (const Shot& shot : shots)
            render(shot, dark, folder);
    return 0;
}
