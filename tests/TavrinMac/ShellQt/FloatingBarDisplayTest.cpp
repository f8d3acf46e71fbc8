// FloatingBarDisplayTest.cpp - the floating bar on a real X display with a window manager: where it sits,
// that it never takes the focus, that the user's clicks reach it, that a quick restart after a cancel keeps
// it visible, and that its save dialog leaves the session running.
#include "QtSessionRig.h"
#include "TavrinMac/ShellQt/ApplicationIcons.h"
#include "TavrinMac/Shell/FloatingBarContentModel.h"
#include "TavrinMac/ShellQt/ExpandedLineLabel.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

// Last: Xlib's macros would clash with the headers above.
#include "BarDisplayRig.h"

using namespace TavrinMac;
using namespace Tavrin::Testing;
using Kind = RecordingState::Kind;

namespace {

// Runs real sessions on a private X desktop and checks the bar from outside, through window
// properties, geometry and simulated pointer events. BarDesk pairs the desktop with a session, and
// its helpers find the bar's window, click its widgets and bring about a failed dictation with
// kept audio. The window manager and the X server answer in their own time, so most checks poll
// through the session's pumpUntil, which keeps the application running while it waits. Where
// nothing is expected to happen, a test pumps for a fixed time and then looks.
bool contains(const std::vector<std::string>& names, const char* name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Where the controller puts a bar of `size`: centred on the work area, its bottom 24 above the area's.
QRect expectedFrame(const QRect& area, QSize size)
{
    // On an area of 1280 x 800 at 0,0 a bar of 160 x 44 lands at 560,732 and one of 300 x 80 at
    // 490,696. Both have the same centre and end at 776, so growing moves only the left, right and
    // top edges.
    return { area.x() + (area.width() - size.width()) / 2, area.y() + area.height() - 24 - size.height(), size.width(),
        size.height() };
}

// `seconds` of a constant level at 48 kHz on two channels, in capture-sized buffers.
std::vector<Platform::Audio::SharedAudioPCMBuffer> steadySound(double seconds)
{
    constexpr Platform::Audio::AudioPCMBuffer::FrameCount frames = 8192;
    std::vector<Platform::Audio::SharedAudioPCMBuffer> buffers;
    // One second is 48000 frames: five full buffers of 8192 and a last one of 7040. Zero seconds
    // gives an empty list.
    auto left = static_cast<std::size_t>(seconds * 48000);
    while (left > 0) {
        const auto count
            = static_cast<Platform::Audio::AudioPCMBuffer::FrameCount>(std::min<std::size_t>(left, frames));
        // Every buffer has the full capacity; only its frame length tells how much of it is sound.
        auto buffer = Platform::Audio::AudioPCMBuffer::create(Platform::Audio::AudioFormat::standard(48000, 2), frames);
        buffer->setFrameLength(count);
        for (std::uint32_t channel = 0; channel < 2; ++channel)
            std::fill_n(buffer->floatChannel(channel).begin(), count, 0.1f);
        buffers.push_back(std::move(buffer));
        left -= count;
    }
    return buffers;
}

// What soxi says about a file, with `option` (-c channels, -r rate, -s frames).
std::string soxi(const char* option, const std::filesystem::path& file)
{
    // The quotes keep a path with spaces together. Error output is dropped, since callers poll for
    // a file that may not exist yet.
    const std::string command = std::string("soxi ") + option + " '" + file.string() + "' 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return {};
    char line[128] = {};
    // Only the first line is read. No output at all gives an empty string, which matches none of
    // the expected values, so a poll simply goes on.
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    std::string text = read ? line : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// What the user types into the focused dialog's name field.
void typeFileName(QFileDialog& dialog, const char* name)
{
    // The object name of the field in Qt's own file dialog; a native dialog has no such child.
    auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(field, nullptr);
    field->setText(QString::fromUtf8(name));
}

// The session is created after the desktop and destroyed before it, because its widgets need the
// desktop's QApplication.
struct BarDesk {
    BarDisplayRig desk;
    std::unique_ptr<QtSessionRig> session;

    bool start()
    {
        if (!desk.ready())
            return false;
        // Only built on a desktop that is ready, so a test has to assert start() before it touches
        // `session`.
        session = std::make_unique<QtSessionRig>();
        return true;
    }
    ~BarDesk() { session.reset(); }

    ::Window barId() const
    {
        // 0 while there is no bar window, which barShown() checks before asking the server about
        // it.
        QWidget* window = session->barWindow();
        return window ? static_cast<::Window>(window->winId()) : 0;
    }
    QRect barGeometry() const { return desk.geometry(barId()); }
    bool barShown() const { return barId() && desk.isViewable(barId()); }

    // A user's click at the centre of `widget`.
    void clickOn(const QWidget& widget) const
    {
        // The session is pumped after every step, so that Qt handles the motion, the press and the
        // release one by one, as with a real user.
        desk.moveTo(widget.mapToGlobal(widget.rect().center()));
        session->pump();
        desk.button(true);
        session->pump();
        desk.button(false);
        session->pump();
    }

    // A dictation of a second of sound in which nothing was recognised, its audio kept.
    bool failWithKeptAudio()
    {
        if (!session->startDictation())
            return false;
        session->deliver(steadySound(1.0));
        session->coordinator->stopRecording(session->store);
        // Waits for the error, the kept audio and the bar's content together, because the tests go
        // on to use all three.
        return session->pumpUntil([&] {
            return session->coordinator->state() == RecordingState::error(RecordingError::noTextRecognized())
                && session->coordinator->rescueAudio() && session->barContent();
        });
    }
};

} // namespace

// Covers how the window manager treats the bar and what a real click on it does. The helper window
// has the focus from the start, so it would show if the bar ever took it.
TEST(FloatingBarDisplay, showsOnEveryWorkspaceAboveOthersWithoutTakingTheFocusAndItsStopButtonStops)
{
    BarDesk bar;
    ASSERT_TRUE(bar.start()) << "could not start Xvfb, openbox and the session buses";
    QtSessionRig& session = *bar.session;
    ASSERT_TRUE(session.startDictation());
    ASSERT_TRUE(session.pumpUntil([&] { return bar.barShown(); })) << "the bar shows while recording";
    // The window manager sets these properties some time after the window is mapped, hence the
    // polling.
    EXPECT_TRUE(session.pumpUntil([&] {
        const std::vector<std::string> states = bar.desk.netWmState(bar.barId());
        // Openbox keeps a sticky window on every desktop and says so in _NET_WM_DESKTOP, not in the state.
        const bool sticky = contains(states, "_NET_WM_STATE_STICKY")
            || (bar.desk.cardinal(bar.barId(), "_NET_WM_DESKTOP").value_or(0) & 0xFFFFFFFFl) == 0xFFFFFFFFl;
        return sticky && contains(states, "_NET_WM_STATE_ABOVE");
    })) << "sticky and above; has "
        << ::testing::PrintToString(bar.desk.netWmState(bar.barId())) << " desktop "
        << bar.desk.cardinal(bar.barId(), "_NET_WM_DESKTOP").value_or(0);
    EXPECT_TRUE(contains(bar.desk.netWmState(bar.barId()), "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_EQ(bar.desk.activeWindow(), bar.desk.helper()) << "showing the bar keeps the focus where it was";
    const QRect area = bar.desk.workArea();
    ASSERT_FALSE(area.isEmpty());
    // The position is polled too, as moves and resizes go through the window manager.
    EXPECT_TRUE(session.pumpUntil([&] {
        return bar.barGeometry() == expectedFrame(area, { 160, 44 });
    })) << "160 x 44, centred, 24 above the bottom; is "
        << bar.barGeometry().x() << "," << bar.barGeometry().y() << " " << bar.barGeometry().width() << "x"
        << bar.barGeometry().height();

    bar.clickOn(session.barContent()->stopButton());
    // Any state but recording will do, as processing may already be over by the time it is looked
    // at.
    EXPECT_TRUE(session.pumpUntil([&] { return session.coordinator->state().kind() != Kind::recording; }))
        << "the click on \"Stop recording\" stops the dictation";
    EXPECT_FALSE(session.coordinator->audioCaptureService().isRecording());
    EXPECT_EQ(bar.desk.activeWindow(), bar.desk.helper()) << "clicking the bar keeps the focus where it was";
}

// First the growth at the default place, then the same growth after a drag to the screen's edge,
// where keeping the centre would push the bar out.
TEST(FloatingBarDisplay, growsAroundItsCentreAndBottomAndStaysInsideTheScreenWhenDraggedToAnEdge)
{
    BarDesk bar;
    ASSERT_TRUE(bar.start()) << "could not start Xvfb, openbox and the session buses";
    QtSessionRig& session = *bar.session;
    session.preferences.setFlag(FloatingBarContentModel::livePreviewKey, true);
    ASSERT_TRUE(session.startDictation());
    const QRect area = bar.desk.workArea();
    ASSERT_TRUE(session.pumpUntil([&] {
        return bar.barShown() && bar.barGeometry() == expectedFrame(area, { 160, 44 });
    }));

    // With the live preview on, a partial result is enough to expand the bar.
    session.engine->results.yield({ "hello there", false, false });
    EXPECT_TRUE(session.pumpUntil([&] {
        return bar.barGeometry() == expectedFrame(area, { 300, 80 });
    })) << "300 x 80 with the same centre and bottom";

    // A new bar after a cancel, dragged by its background past the right edge, then expanded.
    session.coordinator->cancelRecording();
    // Waiting for the old panel to close makes the next dictation open a new one at the default
    // place, instead of keeping the one that is fading.
    ASSERT_TRUE(session.pumpUntil([&] { return !session.bar->panel(); })) << "the bar faded out and closed";
    ASSERT_TRUE(session.startDictation());
    ASSERT_TRUE(session.pumpUntil([&] {
        return bar.barShown() && bar.barGeometry() == expectedFrame(area, { 160, 44 });
    }));
    const QRect before = bar.barGeometry();
    // 30 from the right end and half-way up, a spot on the bar's background.
    const QPoint grab(before.right() - 30, before.center().y());
    bar.desk.moveTo(grab);
    session.pump();
    bar.desk.button(true);
    session.pump();
    // Ten moves of 60 make 600 in all, each pumped so that the bar can follow the pointer step by
    // step.
    for (int step = 1; step <= 10; ++step) {
        bar.desk.moveTo(grab + QPoint(step * 60, 0));
        session.pump();
    }
    bar.desk.button(false);
    // Half of the pointer's way is enough, as the bar need not follow it past the edge.
    ASSERT_TRUE(session.pumpUntil([&] { return bar.barGeometry().x() > before.x() + 300; }))
        << "dragged by its background";
    session.engine->results.yield({ "hello again", false, false });
    EXPECT_TRUE(session.pumpUntil([&] {
        const QRect now = bar.barGeometry();
        // contains() asks for the whole rectangle, so not one column may stick out of the work
        // area.
        return now.size() == QSize(300, 80) && area.contains(now);
    })) << "expanded inside the work area";
}

// A new dictation within the fade-out of the last one's bar: that bar stays, opaque.
TEST(FloatingBarDisplay, aDictationStartedDuringTheFadeOutAfterACancelKeepsTheBarVisible)
{
    BarDesk bar;
    ASSERT_TRUE(bar.start()) << "could not start Xvfb, openbox and the session buses";
    QtSessionRig& session = *bar.session;
    ASSERT_TRUE(session.startDictation());
    ASSERT_TRUE(session.pumpUntil([&] { return bar.barShown(); }));
    session.coordinator->cancelRecording();
    session.pump();
    // The precondition of the test: without a running fade the start below would prove nothing.
    ASSERT_TRUE(session.bar->isFadingOut());
    // Nothing is pumped between the check above and this start, so the fade cannot end in between.
    session.coordinator->startRecording(Platform::Locale::Locale("en_US"), session.store, session.editor);
    // Long enough for the old fade to end. Had it kept its effect, the bar would now be closed or
    // transparent.
    session.pumpFor(std::chrono::seconds(1));
    EXPECT_EQ(session.coordinator->state(), RecordingState::recording());
    ASSERT_TRUE(bar.barShown()) << "one second later the bar is viewable";
    // The opacity is checked on the server and again in Qt, since the two could differ.
    EXPECT_EQ(bar.desk.opacity(bar.barId()), 1.0);
    EXPECT_EQ(session.barWindow()->windowOpacity(), 1.0);
}

// The dialog does not block the loop: a dictation started while it is open records on, and the file
// chosen afterwards is still written.
TEST(FloatingBarDisplay, saveAudioOpensTheDialogWithoutStoppingANewDictationAndWritesTheChosenFile)
{
    BarDesk bar;
    ASSERT_TRUE(bar.start()) << "could not start Xvfb, openbox and the session buses";
    QtSessionRig& session = *bar.session;
    ASSERT_TRUE(bar.failWithKeptAudio());
    FloatingBarContent& content = *session.barContent();
    // The button is needed at its place on the screen before it can be clicked.
    ASSERT_TRUE(session.pumpUntil([&] { return content.saveButton().isVisible(); }));
    bar.clickOn(content.saveButton());
    // The dialog opens while the loop goes on, so it is awaited like everything else.
    ASSERT_TRUE(session.pumpUntil(
        [&] { return session.savePanel.openDialog() && session.savePanel.openDialog()->isVisible(); }));

    ASSERT_TRUE(session.startDictation()) << "a hotkey start while the dialog is open begins a new dictation";
    EXPECT_EQ(session.coordinator->state(), RecordingState::recording());

    const std::filesystem::path file = session.folder.path() / "kept.wav";
    QFileDialog& dialog = *session.savePanel.openDialog();
    dialog.setDirectory(QString::fromStdString(session.folder.path().string()));
    typeFileName(dialog, "kept.wav");
    // Makes sure that the folder and the typed name combine to the expected path before the dialog
    // is accepted.
    ASSERT_EQ(dialog.selectedFiles(), QStringList { QString::fromStdString(file.string()) });
    // QFileDialog makes accept() protected while QDialog has it public. The call is virtual, so
    // the file dialog's own version still runs.
    static_cast<QDialog&>(dialog).accept();
    // The second of sound delivered earlier is 48000 frames at 48 kHz. The count is polled because
    // the writing goes on after the dialog has closed.
    ASSERT_TRUE(session.pumpUntil([&] { return soxi("-s", file) == "48000"; })) << "the chosen file is written";
    EXPECT_EQ(soxi("-c", file), "2");
    EXPECT_EQ(soxi("-r", file), "48000");
    // Gives a late effect of the save on the new dictation time to appear.
    session.pumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(session.coordinator->state(), RecordingState::recording()) << "the new dictation keeps recording";
    EXPECT_TRUE(session.coordinator->audioCaptureService().isRecording());
}

// Two tries on the same kept audio: one dismissed, one that cannot be written. Neither may lose
// the audio or the button.
TEST(FloatingBarDisplay, aDismissedDialogChangesNothingAndAnUnwritableFolderShowsTheReasonKeepingTheButton)
{
    BarDesk bar;
    ASSERT_TRUE(bar.start()) << "could not start Xvfb, openbox and the session buses";
    QtSessionRig& session = *bar.session;
    ASSERT_TRUE(bar.failWithKeptAudio());
    FloatingBarContent& content = *session.barContent();
    ASSERT_TRUE(session.pumpUntil([&] { return content.saveButton().isVisible(); }));

    bar.clickOn(content.saveButton());
    ASSERT_TRUE(session.pumpUntil([&] { return session.savePanel.openDialog() != nullptr; }));
    session.savePanel.openDialog()->reject();
    // There is no event to wait for when nothing should change, so a fixed time passes before the
    // checks.
    session.pumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(session.coordinator->state(), RecordingState::error(RecordingError::noTextRecognized()));
    EXPECT_TRUE(session.coordinator->rescueAudio());
    EXPECT_TRUE(content.saveButton().isVisible());

    bar.clickOn(content.saveButton());
    ASSERT_TRUE(session.pumpUntil([&] { return session.savePanel.openDialog() != nullptr; }));
    QFileDialog& dialog = *session.savePanel.openDialog();
    // A folder that exists, so the dialog takes it, but in which no file can be created, whatever
    // the user's rights.
    dialog.setDirectory(QStringLiteral("/proc/self"));
    typeFileName(dialog, "kept.wav");
    static_cast<QDialog&>(dialog).accept();
    ASSERT_TRUE(session.pumpUntil([&] {
        // error() is only dereferenced once the state is known to be an error, which the order of
        // the condition ensures.
        return session.coordinator->state().kind() == Kind::error
            && session.coordinator->state().error()->kind() == RecordingError::Kind::rescueSaveFailed;
    }));
    EXPECT_TRUE(content.expandedLine().text().startsWith("Couldn't save audio: "))
        << content.expandedLine().text().toStdString();
    // The prefix alone would not tell the user anything, so the text has to be longer than it.
    EXPECT_GT(content.expandedLine().text().size(), QString("Couldn't save audio: ").size()) << "and the reason";
    EXPECT_TRUE(session.coordinator->rescueAudio());
    EXPECT_TRUE(content.saveButton().isVisible()) << "the button stays for another try";
}

// Needs the desktop but no session: the helper window publishes an icon and the lookup is called
// directly.
TEST(FloatingBarDisplay, theDoneRowTakesTheIconTheTargetWindowPublishes)
{
    BarDisplayRig desk;
    ASSERT_TRUE(desk.ready()) << "could not start Xvfb, openbox and the session buses";
    // A 2 x 2 red icon and a 4 x 4 blue one, then a record that claims more pixels than there are.
    std::vector<long> icon { 2, 2 };
    // Each record is a width, a height and then width times height ARGB pixels, so 2 x 2 takes
    // four.
    icon.insert(icon.end(), 4, long(0xFFFF0000));
    icon.insert(icon.end(), { 4, 4 });
    icon.insert(icon.end(), 16, long(0xFF0000FF));
    // 100 x 100 would need 10000 pixels and only one follows, so this record has to be ignored
    // although it claims to be the largest.
    icon.insert(icon.end(), { 100, 100, 0 });
    // Format 32 data is passed as an array of C longs, which is why the icon is a vector of long.
    XChangeProperty(desk.display(), desk.helper(), XInternAtom(desk.display(), "_NET_WM_ICON", False), XA_CARDINAL, 32,
        PropModeReplace, reinterpret_cast<const unsigned char*>(icon.data()), int(icon.size()));
    // Waits until the server has handled the change, since the lookup need not use this
    // connection.
    XSync(desk.display(), False);

    Platform::Desktop::RunningApplication target { 0, "Helper", "helper", desk.helper() };
    const QImage shown = ApplicationIcons::icon(target).pixmap(24, 24).toImage();
    ASSERT_FALSE(shown.isNull());
    // The centre comes from the actual size, because an icon of 4 x 4 may come back smaller than
    // the 24 x 24 asked for. Red here would mean that the smaller record was taken.
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2).rgb(), QColor(Qt::blue).rgb())
        << "the larger of the valid icons";

    // An id that belongs to no window: the lookup has to return a null icon and leave the process
    // running.
    target.window = 0x7ffffff;
    EXPECT_TRUE(ApplicationIcons::icon(target).isNull()) << "a window that is gone has no icon";
    target.window = 0;
    // With no window and an empty bundle identifier the instance name is what remains to search
    // by, and one that looks like a path must find nothing.
    target.instanceName = "../../etc/passwd";
    target.bundleIdentifier = "";
    EXPECT_TRUE(ApplicationIcons::icon(target).isNull());
}
