#include <gtest/gtest.h>

#include "FakeProcessLauncher.h"
#include "Platform/Async/AsyncTestSupport.h"
#include "Platform/Async/ManualLoop.h"
#include "Platform/Desktop/FakeAccessibility.h"
#include "Platform/Desktop/FakeKeyInjector.h"
#include "Platform/Desktop/FakePasteboard.h"
#include "Platform/Desktop/FakeWorkspace.h"
#include "TavrinMac/Desktop/AutoPasteService.h"
#include "TavrinMac/Desktop/InputAccessSettings.h"

using namespace TavrinMac;
using namespace Platform::Desktop;
using TavrinMac::Testing::FakeProcessLauncher;
using Result = AutoPasteService::PasteResult;
using Posted = FakeKeyInjector::Posted;
using Op = FakePasteboard::Operation;

namespace {

const RunningApplication kEditor { 4242, "Gedit", "gedit", 0x400001 };
const RunningApplication kTerminal { 4343, "XTerm", "xterm", 0x500001 };
const RunningApplication kBrowser { 4444, "Firefox", "Navigator", 0x600001 };
const RunningApplication kSelf { Workspace::currentProcessIdentifier(), "Tavrin", "tavrin", 0x700001 };

const std::vector<Posted> kCtrlV = {
    { KeyCode::control, KeyDirection::down },
    { KeyCode::v, KeyDirection::down },
    { KeyCode::v, KeyDirection::up },
    { KeyCode::control, KeyDirection::up },
};
const std::vector<Posted> kCtrlShiftV = {
    { KeyCode::control, KeyDirection::down },
    { KeyCode::shift, KeyDirection::down },
    { KeyCode::v, KeyDirection::down },
    { KeyCode::v, KeyDirection::up },
    { KeyCode::shift, KeyDirection::up },
    { KeyCode::control, KeyDirection::up },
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
        { "no input access", false, false, false, kEditor, Result::accessibilityNotGranted },
        { "secure input", true, true, false, kEditor, Result::secureInputActive },
        { "target gone", true, false, true, kEditor, Result::targetAppNotActivatable },
        { "no target on X11", true, false, false, std::nullopt, Result::targetAppNotActivatable },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PasteRig rig;
        rig.granted = c.granted;
        rig.secure = c.secure;
        rig.workspace.frontmost = kBrowser;
        if (c.terminated)
            rig.workspace.terminatedProcesses.insert(kEditor.processIdentifier);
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
    const Case cases[] = {
        { "single-line field", kEditor, FocusedElement { "AXTextField", true }, "one\n\ntwo", "one two", kCtrlV },
        { "settable unknown role", kEditor, FocusedElement { "document", true }, "one\n\ntwo", "one two", kCtrlV },
        { "multi-line area", kEditor, FocusedElement { "AXTextArea", true }, "one\n\ntwo", "one\n\ntwo", kCtrlV },
        { "unreadable element", kEditor, std::nullopt, "one\n\ntwo", "one\n\ntwo", kCtrlV },
        { "line break in a field", kEditor, FocusedElement { "AXTextField", true }, "line one\nline two",
            "line one\nline two", kCtrlV },
        { "terminal text area", kTerminal, FocusedElement { "AXTextArea", true }, "one\n\ntwo", "one two",
            kCtrlShiftV },
        { "terminal without accessibility", kTerminal, std::nullopt, "ls\r\nrm -rf x\n", "ls rm -rf x ", kCtrlShiftV },
        { "terminal, one line", kTerminal, std::nullopt, "echo hi", "echo hi", kCtrlShiftV },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PasteRig rig;
        rig.workspace.frontmost = c.target;
        rig.accessibility.elements[c.target.processIdentifier] = c.focused;
        EXPECT_EQ(rig.paste(c.text, c.target), Result::success);
        EXPECT_EQ(rig.injector.posted, c.keys);
        EXPECT_TRUE(rig.workspace.activationRequests.empty()) << "an active target is not activated";
        if (c.pasted == c.text) {
            EXPECT_TRUE(rig.pasteboard.records.empty()) << "the pasteboard is left alone";
            continue;
        }
        const std::vector<FakePasteboard::Record> flattened = { { Op::clear, "" }, { Op::set, c.pasted } };
        EXPECT_EQ(rig.pasteboard.records, flattened);
        rig.loop.advance(0.29);
        EXPECT_EQ(rig.pasteboard.string(), c.pasted);
        rig.loop.advance(0.01);
        EXPECT_EQ(rig.pasteboard.string(), c.text) << "the whole dictation is back 0.3 s later";
        EXPECT_EQ(rig.pasteboard.records.size(), 4u);
    }
}

TEST(AutoPasteService, leavesANewerPasteboardAlone)
{
    PasteRig rig;
    rig.workspace.frontmost = kTerminal;
    EXPECT_EQ(rig.paste("one\n\ntwo", kTerminal), Result::success);
    rig.loop.advance(0.1);
    rig.pasteboard.externalWrite("copied meanwhile");
    rig.loop.advance(1.0);
    EXPECT_EQ(rig.pasteboard.string(), "copied meanwhile");
}

TEST(AutoPasteService, putsTheWholeTextBackWhenTheKeystrokeCannotBePosted)
{
    PasteRig rig;
    rig.workspace.frontmost = kTerminal;
    rig.injector.postSucceeds = false;
    EXPECT_EQ(rig.paste("one\ntwo", kTerminal), Result::targetAppNotActivatable);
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
        rig.workspace.frontmost = kBrowser;
        rig.workspace.activateImmediately = c.activatesAfter < 0;
        if (c.activatesAfter >= 0)
            rig.loop.postAfter(
                Platform::Async::seconds(c.activatesAfter), [&] { rig.workspace.makeFrontmost(kEditor); });
        rig.pasteboard.setString("dictated");
        auto started = Platform::Async::Testing::startCapturing(rig.loop, rig.service.paste("dictated", kEditor));
        rig.loop.runUntilQuiet(std::chrono::seconds(5));
        ASSERT_TRUE(started.outcome->done);
        EXPECT_EQ(started.outcome->value, c.expected);
        ASSERT_EQ(rig.workspace.activationRequests.size(), 1u);
        EXPECT_EQ(rig.workspace.activationRequests[0], kEditor);
        EXPECT_EQ(rig.injector.posted, c.expected == Result::success ? kCtrlV : std::vector<Posted> {});
        EXPECT_EQ(rig.pasteboard.string(), "dictated");
    }
}

TEST(AutoPasteService, activationNoticeEndsTheWaitBeforeTheNextLook)
{
    PasteRig rig;
    rig.workspace.frontmost = kBrowser;
    rig.workspace.activateImmediately = false;
    rig.pasteboard.setString("dictated");
    auto started = Platform::Async::Testing::startCapturing(rig.loop, rig.service.paste("dictated", kEditor));
    rig.loop.runUntilIdle();
    rig.loop.advance(0.01);
    rig.workspace.makeFrontmost(kEditor);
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
        { "the bus does not answer", std::nullopt, kCtrlV, "" },
        { "a terminal by name", FocusedApplication { 4343, "xterm", "", true, area }, kCtrlShiftV, "one two two " },
        { "a single-line field", FocusedApplication { 4242, "gedit", "GTK", false, field }, kCtrlV, "one two\ntwo\n" },
        { "a multi-line area", FocusedApplication { 4242, "gedit", "GTK", false, area }, kCtrlV, "" },
        { "nothing editable", FocusedApplication { 4242, "gedit", "GTK", false, { "push button", false } }, kCtrlV,
            "" },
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
    // kEditor shows a focused text field; kBrowser shows none.
    const Case cases[] = {
        { "nothing frontmost", std::nullopt, std::nullopt, kBrowser, kBrowser },
        { "another app with a field wins", kEditor, std::nullopt, kBrowser, kEditor },
        { "another app without a field", kBrowser, std::nullopt, std::nullopt, std::nullopt },
        { "we are frontmost, nothing remembered", kSelf, std::nullopt, kBrowser, kBrowser },
        { "we are frontmost, the last app has a field", kSelf, kEditor, std::nullopt, kEditor },
        { "we are frontmost, the last app has none", kSelf, kBrowser, kTerminal, kTerminal },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PasteRig rig;
        rig.accessibility.elements[kEditor.processIdentifier] = FocusedElement { "AXTextField", true };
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
    rig.workspace.makeFrontmost(kEditor);
    rig.workspace.makeFrontmost(kSelf);
    EXPECT_EQ(rig.service.lastExternalApplication(), kEditor);
    rig.workspace.makeFrontmost(kTerminal);
    EXPECT_EQ(rig.service.lastExternalApplication(), kTerminal);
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
