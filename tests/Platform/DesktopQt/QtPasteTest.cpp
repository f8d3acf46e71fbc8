#include <gtest/gtest.h>

#include "Platform/Async/ManualLoop.h"
#include "Platform/Desktop/Paste/PasteShortcut.h"
#include "Platform/Desktop/Paste/X11KeyInjector.h"
#include "Platform/Desktop/Workspace/X11Workspace.h"
#include "Support/Desktop/RawXterm.h"
#include "Platform/DesktopQt/QtPasteboard.h"
#include "Support/Desktop/XvfbQtApplication.h"
#include "Platform/Foundation/Portability.h"
#include "Support/Files.h"

#include <QApplication>
#include <QLineEdit>
#include <QWindow>

#include "Support/Desktop/TopLevelWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace Platform::Desktop;
using Platform::DesktopQt::QtPasteboard;

namespace {

// A Qt application on the test's own Xvfb.
class QtRig : public Tavrin::Testing::XvfbQtApplication {
public:
    QtRig()
        : XvfbQtApplication("QtPasteTest")
    {
    }
    bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(15))
    {
        return XvfbQtApplication::pumpUntil(condition, limit);
    }
    // Lets the clipboard's own notifications arrive.
    void settle()
    {
        pumpUntil([] { return false; }, std::chrono::milliseconds(300));
    }
};

std::string helperPath() { return DESKTOP_QT_HELPER; }

} // namespace

TEST(QtPasteboard, writesReadsClearsAndCountsEachChangeOnce)
{
    QtRig rig;
    if (!rig.ready())
        return;
    QtPasteboard pasteboard;
    const std::int64_t start = pasteboard.changeCount();
    pasteboard.setString("one\n\ntwo ü");
    EXPECT_EQ(pasteboard.string(), "one\n\ntwo ü");
    EXPECT_EQ(pasteboard.changeCount(), start + 1);
    rig.settle();
    EXPECT_EQ(pasteboard.changeCount(), start + 1) << "a late notification would defeat the restore check";
    // The primary selection is its own: the clipboard and its count stay.
    pasteboard.setSelectionString("selected words");
    rig.settle();
    EXPECT_EQ(pasteboard.selectionString(), "selected words");
    EXPECT_EQ(pasteboard.string(), "one\n\ntwo ü");
    EXPECT_EQ(pasteboard.changeCount(), start + 1);
    pasteboard.clearContents();
    EXPECT_EQ(pasteboard.changeCount(), start + 2);
    EXPECT_EQ(pasteboard.string().value_or(""), "");
    pasteboard.setString("mine");
    rig.settle();
    const std::int64_t before = pasteboard.changeCount();

    // Another application taking the clipboard counts as a change (once its notice has arrived).
    Tavrin::Testing::TestProcess other({ helperPath(), "clipboard", "theirs" }, { { "QT_QPA_PLATFORM", "xcb" } });
    EXPECT_TRUE(rig.pumpUntil([&] { return pasteboard.changeCount() > before; }));
    EXPECT_EQ(pasteboard.string(), "theirs");
}

TEST(QtPaste, ctrlVPostedIntoAFocusedLineEditPastesThePasteboardText)
{
    QtRig rig;
    if (!rig.ready())
        return;
    QLineEdit field;
    field.show();
    ASSERT_TRUE(
        rig.pumpUntil([&] { return field.isVisible() && field.windowHandle() && field.windowHandle()->isExposed(); }));
    Platform::Async::ManualLoop loop;
    X11Workspace workspace(loop, rig.display());
    const RunningApplication me { Workspace::currentProcessIdentifier(), "", "",
        static_cast<std::uint64_t>(field.winId()) };
    ASSERT_TRUE(workspace.activate(me));
    ASSERT_TRUE(rig.pumpUntil([&] { return field.hasFocus(); }));

    QtPasteboard pasteboard;
    pasteboard.setString("dictated words");
    X11KeyInjector injector(rig.display());
    const PasteShortcut shortcut = PasteShortcut::standard();
    ASSERT_TRUE(injector.postKeystroke(shortcut.key, shortcut.modifiers));
    ASSERT_TRUE(rig.pumpUntil([&] { return field.text() == "dictated words"; })) << field.text().toStdString();
}

TEST(QtPaste, ctrlShiftVPostedIntoAnXtermPastesThePasteboardText)
{
    QtRig rig;
    if (!rig.ready())
        return;
    const std::string text = "echo dictated";
    const auto out = std::filesystem::temp_directory_path() / ("tavrin-xterm-" + std::to_string(::getpid()));
    std::filesystem::remove(out);
    // The terminal reads raw bytes, so exactly what was pasted lands in the file.
    Tavrin::Testing::TestProcess xterm = Tavrin::Testing::startRawXterm(rig.display(), text.size(), out);
    ASSERT_TRUE(xterm.started());
    std::optional<RunningApplication> target;
    ASSERT_TRUE(rig.pumpUntil([&] {
        return (target = Tavrin::Testing::findTopLevelWindow(rig.display(), xterm.pid(), "xterm")).has_value();
    }));
    EXPECT_TRUE(PasteShortcut::isTerminal(*target));

    Platform::Async::ManualLoop loop;
    X11Workspace workspace(loop, rig.display());
    ASSERT_TRUE(workspace.activate(*target));
    ASSERT_TRUE(rig.pumpUntil([&] { return workspace.isActive(*target); }));

    QtPasteboard pasteboard;
    pasteboard.setString(text);
    X11KeyInjector injector(rig.display());
    const PasteShortcut shortcut = PasteShortcut::terminal();
    ASSERT_TRUE(injector.postKeystroke(shortcut.key, shortcut.modifiers));
    // Qt must keep answering the terminal's clipboard request meanwhile.
    ASSERT_TRUE(rig.pumpUntil([&] { return xterm.hasExited(); }));
    EXPECT_EQ(Tavrin::Testing::fileText(out), text);
    std::filesystem::remove(out);
}

#if defined(TAVRIN_SANITIZE_THREAD)
// Qt and libdbus are not built with ThreadSanitizer: their own locking is invisible to it.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libQt6Core.so.6\nrace:libQt6Gui.so.6\nrace:libQt6XcbQpa.so.6\nrace:libQt6DBus.so.6\nrace:libdbus-1.so."
           "3\n";
}
#endif

#if defined(TAVRIN_SANITIZE_ADDRESS)
// Qt keeps its bus connection and font caches for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so.3\nleak:libQt6Core.so.6\nleak:libQt6Gui.so.6\nleak:libQt6XcbQpa.so.6\nleak:libQt6DBus.so."
           "6\n"
           "leak:libfontconfig.so.1\n";
}
#endif
