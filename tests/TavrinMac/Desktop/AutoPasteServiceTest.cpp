#include <gtest/gtest.h>

#include "FakeProcessLauncher.h"
#include "Platform/Async/AsyncTestSupport.h"
#include "Platform/Async/ManualLoop.h"
#include "Platform/Desktop/Fakes/FakeAccessibility.h"
#include "Platform/Desktop/Fakes/FakeKeyInjector.h"
#include "Platform/Desktop/Fakes/FakePasteboard.h"
#include "Platform/Desktop/Fakes/FakeWorkspace.h"
#include "TavrinMac/Desktop/AutoPasteService.h"
#include "TavrinMac/Desktop/InputAccessSettings.h"

using namespace TavrinMac;
using namespace Platform::Desktop;
using TavrinMac::Testing::FakeProcessLauncher;
using Result = AutoPasteService::PasteResult;
using Posted = FakeKeyInjector::Posted;
using Op = FakePasteboard::Operation;

namespace {

const RunningApplication editor { 4242, "Gedit", "gedit", 0x400001 };
const RunningApplication terminalApplication { 4343, "XTerm", "xterm", 0x500001 };
const RunningApplication desktopTerminal { 4545, "Gnome-terminal", "gnome-terminal-server", 0x800001 };
const RunningApplication browser { 4444, "Firefox", "Navigator", 0x600001 };
const RunningApplication self { Workspace::currentProcessIdentifier(), "Tavrin", "tavrin", 0x700001 };

const std::vector<Posted> ctrlV = {
    { KeyCode::control, KeyDirection::down },
    { KeyCode::v, KeyDirection::down },
    { KeyCode::v, KeyDirection::up },
    { KeyCode::control, KeyDirection::up },
};
const std::vector<Posted> ctrlShiftV = {
    { KeyCode::control, KeyDirection::down },
    { KeyCode::shift, KeyDirection::down },
    { KeyCode::v, KeyDirection::down },
    { KeyCode::v, KeyDirection::up },
    { KeyCode::shift, KeyDirection::up },
    { KeyCode::control, KeyDirection::up },
};

const std::vector<Posted> shiftInsert = {
    { KeyCode::shift, KeyDirection::down },
    { KeyCode::insert, KeyDirection::down },
    { KeyCode::insert, KeyDirection::up },
    { KeyCode::shift, KeyDirection::up },
};

struct PasteRig {
    Platform::Async::ManualLoop loop;
    FakeWorkspace workspace;
    WorkspaceNotificationCenter notifications { workspace, nullptr };
    FakeAccessibility accessibility;
    FakeKeyInjector injector;
    FakePasteboard pasteboard;
    FakeProcessLauncher launcher;
    InputAccessSettings settings { launcher, "GNOME", "/usr/share/doc/tavrin/input-access.md" };
    bool granted = true;
    bool secure = false;
    std::shared_ptr<AutoPasteService> owner = AutoPasteService::create({ loop, workspace, notifications, accessibility,
        &injector, pasteboard, settings, [this] { return granted; }, [this] { return secure; } });
    AutoPasteService& service = *owner;

    // Lets a pending restore task end before the loop goes.
    ~PasteRig() { loop.runUntilQuiet(std::chrono::seconds(10)); }

    // Puts the dictation on the pasteboard as the session does, then pastes; runs until the paste returns.
    std::optional<Result> paste(const std::string& text, std::optional<RunningApplication> target)
    {
        pasteboard.setString(text);
        pasteboard.records.clear();
        auto started = Platform::Async::Testing::startCapturing(loop, service.paste(text, target));
        loop.runUntilIdle();
        return started.outcome->value;
    }
};

} // namespace

TEST(AutoPasteService, postsNothingWhenItMustNot)
{
    struct Case {
        const char* name;
        bool granted;
        bool secure;
        bool terminated;
        std::optional<RunningApplication> target;
        Result expected;
    };
    const Case cases[] = {
        { "no input access", false, false, false, editor, Result::accessibilityNotGranted },
        { "secure input", true, true, false, editor, Result::secureInputActive },
        { "target gone", true, false, true, editor, Result::targetAppNotActivatable },
        { "no target on X11", true, false, false, std::nullopt, Result::targetAppNotActivatable },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PasteRig rig;
        rig.granted = c.granted;
        rig.secure = c.secure;
        rig.workspace.frontmost = browser;
        if (c.terminated)
            rig.workspace.terminatedProcesses.insert(editor.processIdentifier);
        EXPECT_EQ(rig.paste("one\n\ntwo", c.target), c.expected);
        EXPECT_TRUE(rig.injector.posted.empty());
        EXPECT_TRUE(rig.pasteboard.records.empty());
        EXPECT_EQ(rig.pasteboard.string(), "one\n\ntwo");
        EXPECT_TRUE(rig.workspace.activationRequests.empty());
    }
}

TEST(AutoPasteService, flattensForSingleLineFieldsAndTerminalsOnly)
{
    struct Case {
        const char* name;
        RunningApplication target;
        std::optional<FocusedElement> focused;
        std::string text;
        std::string pasted;
        const std::vector<Posted>& keys;
    };
    // xterm pastes PRIMARY with Shift+Insert, a desktop terminal the clipboard with Ctrl+Shift+V:
    // into a terminal the text goes on both.
    const Case cases[] = {
        { "single-line field", editor, FocusedElement { "AXTextField", true }, "one\n\ntwo", "one two", ctrlV },
        { "settable unknown role", editor, FocusedElement { "document", true }, "one\n\ntwo", "one two", ctrlV },
        { "multi-line area", editor, FocusedElement { "AXTextArea", true }, "one\n\ntwo", "one\n\ntwo", ctrlV },
        { "unreadable element", editor, std::nullopt, "one\n\ntwo", "one\n\ntwo", ctrlV },
        { "line break in a field", editor, FocusedElement { "AXTextField", true }, "line one\nline two",
            "line one\nline two", ctrlV },
        { "terminal text area", terminalApplication, FocusedElement { "AXTextArea", true }, "one\n\ntwo", "one two",
            shiftInsert },
        { "terminal without accessibility", terminalApplication, std::nullopt, "ls\r\nrm -rf x\n", "ls rm -rf x ",
            shiftInsert },
        { "terminal, one line", terminalApplication, std::nullopt, "echo hi", "echo hi", shiftInsert },
        { "desktop terminal", desktopTerminal, std::nullopt, "ls\nrm -rf x\n", "ls rm -rf x ", ctrlShiftV },
        { "desktop terminal, one line", desktopTerminal, std::nullopt, "echo hi", "echo hi", ctrlShiftV },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PasteRig rig;
        rig.workspace.frontmost = c.target;
        rig.accessibility.elements[c.target.processIdentifier] = c.focused;
        EXPECT_EQ(rig.paste(c.text, c.target), Result::success);
        EXPECT_EQ(rig.injector.posted, c.keys);
        EXPECT_TRUE(rig.workspace.activationRequests.empty()) << "an active target is not activated";
        const bool terminal = Platform::Desktop::PasteShortcut::isTerminal(c.target);
        EXPECT_EQ(rig.pasteboard.selection, terminal ? std::optional(c.pasted) : std::nullopt);
        std::vector<FakePasteboard::Record> expected;
        if (c.pasted != c.text)
            expected = { { Op::clear, "" }, { Op::set, c.pasted } };
        if (terminal)
            expected.push_back({ Op::setSelection, c.pasted });
        EXPECT_EQ(rig.pasteboard.records, expected) << "the pasteboard is left alone unless the text changes";
        if (c.pasted == c.text)
            continue;
        rig.loop.advance(0.29);
        EXPECT_EQ(rig.pasteboard.string(), c.pasted);
        rig.loop.advance(0.01);
        EXPECT_EQ(rig.pasteboard.string(), c.text) << "the whole dictation is back 0.3 s later";
        EXPECT_EQ(rig.pasteboard.records.size(), expected.size() + 2);
        EXPECT_EQ(rig.pasteboard.selection, terminal ? std::optional(c.pasted) : std::nullopt)
            << "the selection keeps the one line a terminal can take";
    }
}

TEST(AutoPasteService, leavesANewerPasteboardAlone)
{
    PasteRig rig;
    rig.workspace.frontmost = terminalApplication;
    EXPECT_EQ(rig.paste("one\n\ntwo", terminalApplication), Result::success);
    rig.loop.advance(0.1);
    rig.pasteboard.externalWrite("copied meanwhile");
    rig.loop.advance(1.0);
    EXPECT_EQ(rig.pasteboard.string(), "copied meanwhile");
}

TEST(AutoPasteService, putsTheWholeTextBackWhenTheKeystrokeCannotBePosted)
{
    PasteRig rig;
    rig.workspace.frontmost = terminalApplication;
    rig.injector.postSucceeds = false;
    EXPECT_EQ(rig.paste("one\ntwo", terminalApplication), Result::targetAppNotActivatable);
    EXPECT_EQ(rig.pasteboard.string(), "one\ntwo");
}

TEST(AutoPasteService, activatesTheTargetAndWaitsAtMostOneSecond)
{
    struct Case {
        const char* name;
        double activatesAfter; // < 0: immediately on request
        Result expected;
    };
    const Case cases[] = {
        { "at once", -1, Result::success },
        { "after 0.5 s", 0.5, Result::success },
        { "after 1.2 s", 1.2, Result::targetAppNotActivatable },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PasteRig rig;
        rig.workspace.frontmost = browser;
        rig.workspace.activateImmediately = c.activatesAfter < 0;
        if (c.activatesAfter >= 0)
            rig.loop.postAfter(
                Platform::Async::seconds(c.activatesAfter), [&] { rig.workspace.makeFrontmost(editor); });
        rig.pasteboard.setString("dictated");
        auto started = Platform::Async::Testing::startCapturing(rig.loop, rig.service.paste("dictated", editor));
        rig.loop.runUntilQuiet(std::chrono::seconds(5));
        ASSERT_TRUE(started.outcome->done);
        EXPECT_EQ(started.outcome->value, c.expected);
        ASSERT_EQ(rig.workspace.activationRequests.size(), 1u);
        EXPECT_EQ(rig.workspace.activationRequests[0], editor);
        EXPECT_EQ(rig.injector.posted, c.expected == Result::success ? ctrlV : std::vector<Posted> {});
        EXPECT_EQ(rig.pasteboard.string(), "dictated");
    }
}

TEST(AutoPasteService, activationNoticeEndsTheWaitBeforeTheNextLook)
{
    PasteRig rig;
    rig.workspace.frontmost = browser;
    rig.workspace.activateImmediately = false;
    rig.pasteboard.setString("dictated");
    auto started = Platform::Async::Testing::startCapturing(rig.loop, rig.service.paste("dictated", editor));
    rig.loop.runUntilIdle();
    rig.loop.advance(0.01);
    rig.workspace.makeFrontmost(editor);
    rig.loop.runUntilIdle();
    ASSERT_TRUE(started.outcome->done);
    EXPECT_EQ(started.outcome->value, Result::success);
}

TEST(AutoPasteService, onWaylandTheKeystrokeGoesToTheFocusedWindowShapedByWhatTheBusTells)
{
    struct Case {
        const char* name;
        std::optional<FocusedApplication> focused;
        std::vector<Posted> keys;
        std::string pasted;
    };
    const FocusedElement field { "AXTextField", true };
    const FocusedElement area { "AXTextArea", true };
    const Case cases[] = {
        { "the bus does not answer", std::nullopt, ctrlV, "" },
        { "xterm by name", FocusedApplication { 4343, "xterm", "", true, area }, shiftInsert, "one two two " },
        { "a terminal by its role", FocusedApplication { 4343, "someterm", "", true, area }, ctrlShiftV,
            "one two two " },
        { "a single-line field", FocusedApplication { 4242, "gedit", "GTK", false, field }, ctrlV, "one two\ntwo\n" },
        { "a multi-line area", FocusedApplication { 4242, "gedit", "GTK", false, area }, ctrlV, "" },
        { "nothing editable", FocusedApplication { 4242, "gedit", "GTK", false, { "push button", false } }, ctrlV, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PasteRig rig;
        rig.workspace.observable = false;
        rig.workspace.activatable = false;
        rig.accessibility.focused = c.focused;
        EXPECT_EQ(rig.paste("one\n\ntwo\ntwo\n", std::nullopt), Result::pastedIntoFocusedApplication);
        EXPECT_EQ(rig.injector.posted, c.keys);
        EXPECT_TRUE(rig.workspace.activationRequests.empty());
        ASSERT_EQ(rig.accessibility.applicationQueries.size(), 1u);
        EXPECT_EQ(rig.accessibility.applicationQueries[0], Accessibility::defaultTimeout);
        if (c.pasted.empty()) {
            EXPECT_TRUE(rig.pasteboard.records.empty());
            continue;
        }
        // The shaped text for the paste, the whole dictation back 0.3 s later.
        EXPECT_EQ(rig.pasteboard.string(), c.pasted);
        rig.loop.advance(0.3);
        EXPECT_EQ(rig.pasteboard.string(), "one\n\ntwo\ntwo\n");
    }
}

TEST(AutoPasteService, resolvesTheTargetFromTheFocusedTextInput)
{
    struct Case {
        const char* name;
        std::optional<RunningApplication> frontmost;
        std::optional<RunningApplication> lastExternal;
        std::optional<RunningApplication> candidate;
        std::optional<RunningApplication> expected;
    };
    // editor shows a focused text field; browser shows none.
    const Case cases[] = {
        { "nothing frontmost", std::nullopt, std::nullopt, browser, browser },
        { "another app with a field wins", editor, std::nullopt, browser, editor },
        { "another app without a field", browser, std::nullopt, std::nullopt, std::nullopt },
        { "we are frontmost, nothing remembered", self, std::nullopt, browser, browser },
        { "we are frontmost, the last app has a field", self, editor, std::nullopt, editor },
        { "we are frontmost, the last app has none", self, browser, terminalApplication, terminalApplication },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PasteRig rig;
        rig.accessibility.elements[editor.processIdentifier] = FocusedElement { "AXTextField", true };
        rig.workspace.frontmost = c.lastExternal;
        rig.service.startTrackingFrontmostApplication();
        EXPECT_EQ(rig.service.lastExternalApplication(), c.lastExternal);
        rig.workspace.frontmost = c.frontmost;
        EXPECT_EQ(rig.service.resolvePasteTarget(c.candidate), c.expected);
    }
}

TEST(AutoPasteService, tracksTheLastActivatedApplicationOtherThanItself)
{
    PasteRig rig;
    rig.service.startTrackingFrontmostApplication();
    rig.service.startTrackingFrontmostApplication();
    rig.workspace.makeFrontmost(editor);
    rig.workspace.makeFrontmost(self);
    EXPECT_EQ(rig.service.lastExternalApplication(), editor);
    rig.workspace.makeFrontmost(terminalApplication);
    EXPECT_EQ(rig.service.lastExternalApplication(), terminalApplication);
}

TEST(AutoPasteService, classifiesFocusedElementsWithinTheTimeOut)
{
    PasteRig rig;
    struct Case {
        std::optional<FocusedElement> element;
        bool terminal;
        FocusedInputKind expected;
    };
    const Case cases[] = {
        { FocusedElement { "AXTextField", false }, false, FocusedInputKind::singleLine },
        { FocusedElement { "AXComboBox", false }, false, FocusedInputKind::singleLine },
        { FocusedElement { "AXSearchField", false }, false, FocusedInputKind::singleLine },
        { FocusedElement { "AXTextArea", true }, false, FocusedInputKind::multiLine },
        { FocusedElement { "AXTextArea", true }, true, FocusedInputKind::singleLine },
        { FocusedElement { "push button", false }, false, FocusedInputKind::none },
        { FocusedElement { "document", true }, false, FocusedInputKind::singleLine },
        { std::nullopt, false, FocusedInputKind::none },
    };
    for (const Case& c : cases) {
        rig.accessibility.elements[1] = c.element;
        EXPECT_EQ(rig.service.classifyFocusedElement(1, c.terminal), c.expected)
            << (c.element ? c.element->role : "none");
    }
    ASSERT_FALSE(rig.accessibility.queries.empty());
    EXPECT_EQ(rig.accessibility.queries.back().timeout, std::chrono::milliseconds(500));
}

TEST(AutoPasteService, opensTheDesktopsSettingsElseTheHelpPage)
{
    struct Case {
        const char* desktop;
        std::vector<std::string> first;
    };
    const Case cases[] = {
        { "ubuntu:GNOME", { "gnome-control-center", "keyboard" } },
        { "KDE", { "systemsettings", "kcm_keys" } },
        { "XFCE", { "xdg-open", "/help/input-access.md" } },
        { "", { "xdg-open", "/help/input-access.md" } },
    };
    for (const Case& c : cases) {
        FakeProcessLauncher launcher;
        InputAccessSettings settings(launcher, c.desktop, "/help/input-access.md");
        EXPECT_TRUE(settings.open());
        ASSERT_EQ(launcher.attempts.size(), 1u);
        EXPECT_EQ(launcher.attempts[0], c.first) << c.desktop;
    }
    PasteRig rig;
    rig.launcher.missing.insert("gnome-control-center");
    rig.service.openAccessibilitySettings();
    const std::vector<std::vector<std::string>> expected
        = { { "gnome-control-center", "keyboard" }, { "xdg-open", "/usr/share/doc/tavrin/input-access.md" } };
    EXPECT_EQ(rig.launcher.attempts, expected);
}

TEST(AutoPasteService, flatteningKeepsEverythingButTheBreaks)
{
    EXPECT_EQ(AutoPasteService::flattenParagraphs("a\n\nb\nc\n\n\nd"), "a b\nc \nd");
    EXPECT_EQ(AutoPasteService::flattenLineBreaks("a\n\nb\r\nc\rd\n"), "a b c d ");
    EXPECT_EQ(AutoPasteService::flattenLineBreaks("ünï\tcode"), "ünï\tcode");
}
