/*
 * Pins down how the desktop fakes behave, so that tests built on them can rely on it. Each fake is
 * driven from the test: settings and scripted events go in, and callbacks, return values and
 * recorded calls are compared with exact lists. The fakes share no state, but within a test the
 * steps build on each other, so their order matters.
 */
#include <gtest/gtest.h>

#include "Platform/Desktop/Fakes/FakeAccessibility.h"
#include "Platform/Desktop/Fakes/FakeHotKeys.h"
#include "Platform/Desktop/Fakes/FakePasteboard.h"
#include "Platform/Desktop/Fakes/FakeSleepWatcher.h"
#include "Platform/Desktop/Fakes/FakeWorkspace.h"

#include <vector>

using namespace Platform::Desktop;

TEST(Fakes, workspaceScriptsActivationAndRecordsRequests)
{
    FakeWorkspace workspace;
    const RunningApplication editor { 10, "kate", "kate", 100 };
    const RunningApplication terminal { 11, "XTerm", "xterm", 101 };
    std::vector<RunningApplication> activations;
    workspace.setOnActivation([&](const RunningApplication& app) { activations.push_back(app); });
    workspace.makeFrontmost(editor);
    EXPECT_TRUE(workspace.isActive(editor));

    workspace.activateImmediately = false; // the target comes to the front only when the test says so
    EXPECT_TRUE(workspace.activate(terminal));
    EXPECT_FALSE(workspace.isActive(terminal));
    workspace.makeFrontmost(terminal);
    // The editor and the terminal were each reported once, when brought to the front; the deferred
    // activate() call added no entry. The request list holds only the terminal, because
    // makeFrontmost() is not a request.
    EXPECT_EQ(activations, (std::vector<RunningApplication> { editor, terminal }));
    EXPECT_EQ(workspace.activationRequests, (std::vector<RunningApplication> { terminal }));

    workspace.activatable = false;
    EXPECT_FALSE(workspace.activate(editor));
    // 10 is the first field of `editor`; the terminal, with 11, stays alive.
    workspace.terminatedProcesses.insert(10);
    EXPECT_TRUE(workspace.isTerminated(editor));
    EXPECT_FALSE(workspace.isTerminated(terminal));
}

TEST(Fakes, pasteboardCountsEveryChangeIncludingOtherApplications)
{
    FakePasteboard pasteboard;
    pasteboard.setString("one\n\ntwo");
    pasteboard.clearContents();
    pasteboard.setString("one two");
    // Noted after the test's own writes, so only the external write can account for the
    // difference.
    const std::int64_t noted = pasteboard.changeCount();
    pasteboard.externalWrite("copied elsewhere");
    EXPECT_NE(pasteboard.changeCount(), noted);
    EXPECT_EQ(pasteboard.string(), "copied elsewhere");
    using Op = FakePasteboard::Operation;
    // The external write alters the text and the count but is not recorded, so the records show
    // just what the code under test did.
    EXPECT_EQ(pasteboard.records,
        (std::vector<FakePasteboard::Record> { { Op::set, "one\n\ntwo" }, { Op::clear, "" }, { Op::set, "one two" } }));
}

TEST(Fakes, hotKeysAccessibilityAndSleepAreScripted)
{
    FakeHotKeys hotKeys;
    std::vector<bool> seen;
    const HotKeyRegistration registration
        = hotKeys.registerChord(KeyCode::space, ModifierFlag::option, [&](bool pressed) { seen.push_back(pressed); });
    hotKeys.press(KeyCode::space, ModifierFlag::option);
    hotKeys.release(KeyCode::space, ModifierFlag::option);
    hotKeys.unregisterChord(registration.id);
    hotKeys.press(KeyCode::space, ModifierFlag::option);
    // The second press came after unregisterChord() and left no trace.
    EXPECT_EQ(seen, (std::vector<bool> { true, false }));
    hotKeys.nextStatus = HotKeyStatus::conflict;
    EXPECT_EQ(hotKeys.registerChord(KeyCode::f1, 0, [](bool) {}).status, HotKeyStatus::conflict);
    // The refused registration counts as an attempt too.
    EXPECT_EQ(hotKeys.attempts.size(), 2u);

    FakeAccessibility accessibility;
    accessibility.elements[42] = FocusedElement { "AXTextField", true };
    EXPECT_EQ(accessibility.focusedElement(42), (FocusedElement { "AXTextField", true }));
    EXPECT_EQ(accessibility.focusedElement(43), std::nullopt);
    // The lookup of 43 found nothing, yet it is recorded like the successful one.
    ASSERT_EQ(accessibility.queries.size(), 2u);
    // Neither call passed a timeout, so this checks the default.
    EXPECT_EQ(accessibility.queries[0].timeout, std::chrono::milliseconds(500));

    FakeSleepWatcher sleep;
    std::vector<std::string> events;
    ASSERT_TRUE(sleep.start([&] { events.push_back("sleep"); }, [&] { events.push_back("wake"); }));
    sleep.sleep();
    sleep.wake();
    sleep.stop();
    sleep.wake();
    // The wake after stop() is missing, as a stopped watcher no longer calls back.
    EXPECT_EQ(events, (std::vector<std::string> { "sleep", "wake" }));
}
