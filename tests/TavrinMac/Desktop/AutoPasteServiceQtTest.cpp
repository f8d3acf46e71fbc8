// AutoPasteService end to end under the test's own Xvfb: Qt clipboard, XTest keys, EWMH-less
// focus, AT-SPI roles of another process, and an xterm.
#include <gtest/gtest.h>

#include "Platform/Desktop/Fakes/FakeProcessLauncher.h"
#include "Support/AsyncTestSupport.h"
#include "Platform/Async/ManualLoop.h"
#include "Platform/Desktop/Fakes/FakeAccessibility.h"
#include "Platform/Desktop/Fakes/FakeWorkspace.h"
#include "Platform/Desktop/Input/SecureInput.h"
#include "Platform/Desktop/Paste/X11KeyInjector.h"
#include "Platform/Desktop/Session/DesktopSession.h"
#include "Platform/Desktop/Workspace/AtspiAccessibility.h"
#include "Platform/Desktop/Workspace/X11Workspace.h"
#include "Platform/Foundation/Portability.h"
#include "Support/Desktop/AccessibilityBusRig.h"
#include "Support/Desktop/RawXterm.h"
#include "Platform/DesktopQt/QtPasteboard.h"
#include "Support/Desktop/XvfbQtApplication.h"
#include "TavrinMac/Desktop/AutoPasteService.h"
#include "TavrinMac/Desktop/InputAccessSettings.h"

#include <QApplication>

#include <filesystem>
#include <fstream>
#include <sstream>

// Last: Xlib defines macros (None, Bool) that collide with names above.
#include "Support/Desktop/TopLevelWindow.h"
#include "Support/Files.h"

#include <X11/Xlib.h>

using namespace TavrinMac;
using namespace Platform::Desktop;
using Result = AutoPasteService::PasteResult;

namespace {

using Tavrin::Testing::fileText;

std::filesystem::path scratchFile(const char* name)
{
    return std::filesystem::temp_directory_path() / ("tavrin-" + std::string(name) + "-" + std::to_string(::getpid()));
}

// This process as a Qt application on its own Xvfb (the clipboard lives here), with the service
// wired to the real X11 backends.
class PasteQtRig : public Tavrin::Testing::XvfbQtApplication {
public:
    PasteQtRig()
        : XvfbQtApplication("AutoPasteServiceQtTest")
    {
        if (!display().empty()) {
            pasteboard = std::make_unique<Platform::DesktopQt::QtPasteboard>();
            workspace = std::make_unique<X11Workspace>(loop, display());
            notifications = std::make_unique<WorkspaceNotificationCenter>(*workspace, nullptr);
            injector = std::make_unique<X11KeyInjector>(display());
        }
    }
    ~PasteQtRig()
    {
        service.reset();
        loop.runUntilQuiet(std::chrono::seconds(10));
    }

    AutoPasteService& makeService(Accessibility& accessibility)
    {
        const std::string name = display();
        service = AutoPasteService::create(AutoPasteService::Environment { loop, *workspace, *notifications,
            accessibility, injector.get(), *pasteboard, settings,
            [name] {
                SessionEnvironment environment;
                environment.display = name;
                environment.sessionType = "x11";
                return DesktopSession(environment).isInputAccessGranted();
            },
            [name] { return SecureInput::isActiveOnX11(name); } });
        return *service;
    }

    // As in a Wayland session: windows can be neither seen nor activated; keys still reach the focus.
    AutoPasteService& makeWaylandService(Accessibility& accessibility)
    {
        waylandWorkspace.observable = false;
        waylandWorkspace.activatable = false;
        waylandNotifications = std::make_unique<WorkspaceNotificationCenter>(waylandWorkspace, nullptr);
        service
            = AutoPasteService::create(AutoPasteService::Environment { loop, waylandWorkspace, *waylandNotifications,
                accessibility, injector.get(), *pasteboard, settings, [] { return true; }, [] { return false; } });
        return *service;
    }

    bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        return XvfbQtApplication::pumpUntil(condition, limit, [&] { loop.runUntilIdle(); });
    }
    std::optional<Result> paste(const std::string& text, std::optional<RunningApplication> target)
    {
        pasteboard->setString(text);
        auto started = Tavrin::Testing::startCapturing(loop, service->paste(text, target));
        pumpUntil([&] { return started.outcome->done; });
        return started.outcome->value;
    }
    bool frontmostIs(pid_t pid)
    {
        const auto front = workspace->frontmostApplication();
        return front && front->processIdentifier == pid;
    }
    std::optional<RunningApplication> waitForWindowOf(pid_t pid)
    {
        std::optional<RunningApplication> found;
        pumpUntil([&] { return (found = Tavrin::Testing::findTopLevelWindow(display(), pid)).has_value(); });
        return found;
    }

    Platform::Async::ManualLoop loop;
    std::unique_ptr<Platform::DesktopQt::QtPasteboard> pasteboard;
    std::unique_ptr<X11Workspace> workspace;
    std::unique_ptr<WorkspaceNotificationCenter> notifications;
    std::unique_ptr<X11KeyInjector> injector;
    FakeWorkspace waylandWorkspace;
    std::unique_ptr<WorkspaceNotificationCenter> waylandNotifications;
    Platform::Desktop::FakeProcessLauncher launcher;
    InputAccessSettings settings { launcher, "", "" };
    std::shared_ptr<AutoPasteService> service;
};

} // namespace

// The focused control's role comes from AT-SPI: a single-line field gets the paragraphs joined and
// the pasteboard back 0.3 s later; a multi-line area gets the text as it is.
TEST(AutoPasteServiceQt, paragraphsAreJoinedOnlyForASingleLineField)
{
    PasteQtRig rig;
    if (!rig.ready())
        return;
    Tavrin::Testing::AccessibilityBusRig bus(rig.display());
    ASSERT_TRUE(bus.ready()) << "could not start a session bus with the accessibility bus and registry";
    AtspiAccessibility accessibility;
    AutoPasteService& service = rig.makeService(accessibility);

    struct Case {
        const char* widget;
        std::string expected;
    };
    const Case cases[] = { { "line-edit", "one two" }, { "text-edit", "one\n\ntwo" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widget);
        const auto out = scratchFile(c.widget);
        std::filesystem::remove(out);
        Tavrin::Testing::TestProcess helper({ PASTE_TARGET_HELPER, c.widget, out.string() }, bus.env());
        ASSERT_TRUE(helper.started());
        const std::optional<RunningApplication> window = rig.waitForWindowOf(helper.pid());
        ASSERT_TRUE(window) << "the helper's window did not appear";
        ASSERT_TRUE(rig.workspace->activate(*window));
        ASSERT_TRUE(rig.pumpUntil([&] { return rig.frontmostIs(helper.pid()); }));
        const std::optional<RunningApplication> pressed = rig.workspace->frontmostApplication();
        // Its widgets reach the accessibility registry a moment after the window appears.
        ASSERT_TRUE(rig.pumpUntil([&] {
            return service.classifyFocusedElement(helper.pid(), false) != FocusedInputKind::none;
        })) << "no focused element seen through AT-SPI";

        const std::optional<RunningApplication> target = service.resolvePasteTarget(pressed);
        ASSERT_TRUE(target);
        EXPECT_EQ(target->processIdentifier, helper.pid());
        EXPECT_EQ(rig.paste("one\n\ntwo", target), Result::success);
        EXPECT_TRUE(rig.pumpUntil([&] { return fileText(out) == c.expected; })) << fileText(out);
        rig.loop.advance(0.3);
        EXPECT_EQ(rig.pasteboard->string(), "one\n\ntwo");
        std::filesystem::remove(out);
    }
}

// xterm exposes nothing to AT-SPI; it is a terminal by WM_CLASS, so every line break goes and the
// keystroke is its own paste key, Shift+Insert, reading PRIMARY: a stock xterm types a literal ^V for
// Ctrl+Shift+V. Nothing focuses it at first, so the paste activates it. The last case is an editor.
TEST(AutoPasteServiceQt, aDictationPastesIntoXtermsAndAnEditor)
{
    PasteQtRig rig;
    if (!rig.ready())
        return;
    FakeAccessibility accessibility;
    rig.makeService(accessibility);
    struct Case {
        const char* name;
        std::optional<Tavrin::Testing::XtermKind> xterm; // none: the editor
        std::string bundleIdentifier;
        std::string expected;
    };
    const Case cases[] = {
        { "stock xterm", Tavrin::Testing::XtermKind::stock, "XTerm", "one two " },
        { "uxterm, default translations", Tavrin::Testing::XtermKind::uxterm, "UXTerm", "one two " },
        { "xterm with Ctrl+Shift+V bound", Tavrin::Testing::XtermKind::ctrlShiftVPastesClipboard, "XTerm", "one two " },
        { "editor", std::nullopt, "PasteTargetHelper", "one\n\ntwo\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = scratchFile("xterm");
        std::filesystem::remove(out);
        // Raw mode: the file gets exactly the bytes pasted, a line break included.
        Tavrin::Testing::TestProcess process = c.xterm
            ? Tavrin::Testing::startRawXterm(rig.display(), c.expected.size(), out, *c.xterm)
            : Tavrin::Testing::TestProcess({ PASTE_TARGET_HELPER, "text-edit", out.string() },
                { { "DISPLAY", rig.display() }, { "QT_QPA_PLATFORM", "xcb" } });
        ASSERT_TRUE(process.started());
        const std::optional<RunningApplication> target = rig.waitForWindowOf(process.pid());
        ASSERT_TRUE(target) << "the window did not appear";
        if (c.xterm) {
            EXPECT_EQ(target->bundleIdentifier, c.bundleIdentifier);
        }
        // An xterm does not take the focus itself: the paste activates it.
        if (c.xterm) {
            ASSERT_FALSE(rig.frontmostIs(process.pid()));
        }

        EXPECT_EQ(rig.paste("one\n\ntwo\n", target), Result::success);
        EXPECT_TRUE(rig.frontmostIs(process.pid()));
        // The program asks this process for the selection; the pump answers it.
        EXPECT_TRUE(rig.pumpUntil([&] { return fileText(out) == c.expected; })) << fileText(out);
        std::filesystem::remove(out);
    }
}

// With no window to go by, the focused application and its focused control come from AT-SPI: a
// terminal gets one line through Ctrl+Shift+V, a single-line field joined paragraphs, a multi-line
// area the text as it is. libatspi keeps the first bus it met, so like the test above this runs in
// a process of its own (as ctest runs every test).
TEST(AutoPasteServiceQt, onWaylandTheAccessibilityBusTellsTerminalsAndSingleLineFields)
{
    PasteQtRig rig;
    if (!rig.ready())
        return;
    Tavrin::Testing::AccessibilityBusRig bus(rig.display());
    ASSERT_TRUE(bus.ready()) << "could not start a session bus with the accessibility bus and registry";
    AtspiAccessibility accessibility;
    rig.makeWaylandService(accessibility);

    struct Case {
        const char* helper;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        { "terminal", "one\n\ntwo\nthree", "one two three" },
        { "line-edit", "one\n\ntwo", "one two" },
        { "text-edit", "one\n\ntwo", "one\n\ntwo" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.helper);
        const auto out = scratchFile(c.helper);
        std::filesystem::remove(out);
        Tavrin::Testing::TestProcess helper({ PASTE_TARGET_HELPER, c.helper, out.string() }, bus.env());
        ASSERT_TRUE(helper.started());
        const std::optional<RunningApplication> window = rig.waitForWindowOf(helper.pid());
        ASSERT_TRUE(window) << "the helper's window did not appear";
        // The compositor's part: the helper's window gets the keyboard focus.
        ASSERT_TRUE(rig.workspace->activate(*window));
        ASSERT_TRUE(rig.pumpUntil([&] {
            const auto focused = accessibility.focusedApplication();
            return focused && focused->processIdentifier == helper.pid();
        })) << "the focused application was not seen through AT-SPI";

        EXPECT_EQ(rig.paste(c.text, std::nullopt), Result::pastedIntoFocusedApplication);
        // Until the restore the pasteboard holds what was pasted (a line edit would hide the breaks).
        EXPECT_EQ(rig.pasteboard->string(), c.expected);
        EXPECT_TRUE(rig.pumpUntil([&] { return fileText(out) == c.expected; })) << fileText(out);
        rig.loop.advance(0.3);
        EXPECT_EQ(rig.pasteboard->string(), c.text);
        std::filesystem::remove(out);
    }
}

#if defined(TAVRIN_SANITIZE_THREAD)
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libQt6Core.so.6\nrace:libQt6Gui.so.6\nrace:libQt6XcbQpa.so.6\nrace:libQt6DBus.so.6\nrace:libdbus-1.so."
           "3\n"
           "race:libatspi.so.0\nrace:libglib-2.0.so.0\nrace:libgio-2.0.so.0\n";
}
#endif

#if defined(TAVRIN_SANITIZE_ADDRESS)
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so.3\nleak:libQt6Core.so.6\nleak:libQt6Gui.so.6\nleak:libQt6XcbQpa.so.6\nleak:libQt6DBus.so."
           "6\n"
           "leak:libfontconfig.so.1\nleak:libatspi.so.0\nleak:libglib-2.0.so.0\nleak:libgobject-2.0.so.0\n";
}
#endif
