// ShortcutCaptureViewTest.cpp - key events on the recorder's field reach the capture by key position.
#include "TavrinMac/ViewsQt/ShortcutCaptureView.h"

#include "TavrinMac/Views/ShortcutCapture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

using namespace TavrinMac;
using namespace Platform::Desktop;

namespace {

// XKB keycodes (input codes + 8) of the keys used here.
constexpr quint32 xLeftCtrl = 37, xLeftAlt = 64, xRightSuper = 134, xK = 45, xEsc = 9, xTab = 23, xCapsLock = 66;

// Qt picks its platform plugin while QApplication is constructed, so the variable must be set
// first; the final 1 overrides a value from the environment. QApplication keeps the reference to
// argc, so the caller's argc and argv have to outlive the returned object.
std::unique_ptr<QApplication> offscreenApplication(int& argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return std::make_unique<QApplication>(argc, argv);
}

// Puts a capture field and a plain line edit in one window, so a test can see both what was
// recorded and where the focus went. Member order matters: the argument data comes before the
// application, and the application and capture come before the window, because a QWidget needs a
// running application and the field uses the capture. Destruction runs the other way round.
struct FieldRig {
    int argc = 1;
    char name[16] = "views-qt-test";
    // Ends with a null entry as argv must, and points to a writable array because the parameter
    // isn't const.
    char* argv[2] = { name, nullptr };
    std::unique_ptr<QApplication> application = offscreenApplication(argc, argv);
    ShortcutCapture capture;
    std::vector<CaptureOutcome> outcomes;
    QWidget window;
    ShortcutCaptureView* field = nullptr;
    QLineEdit* next = nullptr;

    FieldRig()
    {
        auto* layout = new QVBoxLayout(&window);
        field = new ShortcutCaptureView(capture);
        next = new QLineEdit;
        // Adding the widgets to the window's layout makes the window their parent, so it deletes
        // them; the raw pointers here don't own anything.
        layout->addWidget(field);
        layout->addWidget(next);
        // As the recorder does with an accepted key: listening ends with the outcome.
        capture.setOnOutcome([this](const CaptureOutcome& outcome) {
            outcomes.push_back(outcome);
            // Because of this, a test has to call setCapturing(true) again before each further
            // recording.
            capture.setCapturing(false);
        });
        window.show();
        field->setFocus();
    }

    // Sends a key press or release through the widget's event() as the platform would.
    bool send(QEvent::Type type, quint32 scanCode, int qtKey = 0)
    {
        QKeyEvent event(type, qtKey, Qt::NoModifier, scanCode, 0, 0);
        QApplication::sendEvent(field, &event);
        return event.isAccepted();
    }
    void press(quint32 scanCode, int qtKey = 0) { send(QEvent::KeyPress, scanCode, qtKey); }
    void release(quint32 scanCode, int qtKey = 0) { send(QEvent::KeyRelease, scanCode, qtKey); }
};

} // namespace

// Ctrl, Alt and K give one chord, and the releases that follow add no outcome. Right Super is
// recorded as a single key after a press and a release, Caps Lock after its press alone. No Qt key
// is sent, so the scan codes must be enough.
TEST(ShortcutCaptureView, recordsChordsAndSingleKeysByKeyPositionWhileListening)
{
    FieldRig rig;
    rig.capture.setCapturing(true);
    rig.press(xLeftCtrl);
    rig.press(xLeftAlt);
    rig.press(xK);
    rig.release(xK);
    rig.release(xLeftAlt);
    rig.release(xLeftCtrl);
    rig.capture.setCapturing(true);
    rig.press(xRightSuper);
    rig.release(xRightSuper);
    rig.capture.setCapturing(true);
    rig.press(xCapsLock);
    EXPECT_EQ(rig.outcomes,
        (std::vector<CaptureOutcome> {
            CaptureOutcome::captured(HotkeyBinding::chord(KeyCode::k, ModifierFlag::control | ModifierFlag::option)),
            CaptureOutcome::captured(HotkeyBinding::modifier(KeyCode::rightCommand)),
            CaptureOutcome::captured(HotkeyBinding::modifier(KeyCode::capsLock)) }));
}

TEST(ShortcutCaptureView, keepsTabAndEscWhileListeningAndLetsThemThroughOtherwise)
{
    FieldRig rig;
    rig.capture.setCapturing(true);
    // Tab carries its Qt key here because Qt's own focus handling goes by it; without it the focus
    // check would prove nothing.
    rig.press(xTab, Qt::Key_Tab);
    rig.capture.setCapturing(true);
    // Esc ends the recording as cancelled, whereas Tab became a chord with no modifiers.
    rig.press(xEsc, Qt::Key_Escape);
    EXPECT_EQ(rig.outcomes,
        (std::vector<CaptureOutcome> {
            CaptureOutcome::captured(HotkeyBinding::chord(KeyCode::tab, 0)), CaptureOutcome::cancelled() }));
    EXPECT_EQ(rig.window.focusWidget(), rig.field) << "Tab was recorded, not used to move on";

    rig.capture.setCapturing(false);
    rig.outcomes.clear();
    // The same event as before now reaches Qt's focus handling, which moves on to the line edit.
    rig.press(xTab, Qt::Key_Tab);
    EXPECT_TRUE(rig.outcomes.empty());
    EXPECT_EQ(rig.window.focusWidget(), rig.next) << "not listening: Tab moves the focus as usual";
}
