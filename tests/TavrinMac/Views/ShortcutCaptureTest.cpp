/*
 * Feeds scripted key events to the shortcut capture and checks what it reports. Short helpers
 * build the steps, and a runner turns them into key-down and flags-changed calls, working out the
 * modifier flags from the keys held so far and collecting the outcomes in order. A table covers
 * the listening state; a second test covers the idle state, where events are handed back and no
 * keys are remembered.
 */
#include "TavrinMac/Views/ShortcutCapture.h"

#include "Platform/Desktop/Keys/Keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TavrinMac;
using namespace Platform::Desktop;

namespace {

// One step of a key sequence as the widget reports it.
struct Step {
    enum class Kind { keyDown, modifierDown, modifierUp } kind;
    VirtualKey key;
    ModifierFlags flags = 0; // extra flags held with a keyDown
};

Step down(VirtualKey key, ModifierFlags flags = 0) { return { Step::Kind::keyDown, key, flags }; }
Step press(VirtualKey key) { return { Step::Kind::modifierDown, key }; }
Step lift(VirtualKey key) { return { Step::Kind::modifierUp, key }; }

// Feeds steps, keeping the held modifier flags the way the desktop reports them after each change.
std::vector<CaptureOutcome> run(ShortcutCapture& capture, const std::vector<Step>& steps)
{
    std::vector<CaptureOutcome> outcomes;
    capture.setOnOutcome([&](const CaptureOutcome& outcome) { outcomes.push_back(outcome); });
    std::vector<VirtualKey> held;
    // Worked out afresh from the held list, so two keys that share a flag keep it set until both
    // are lifted. Fn gets its flag here and not through Keyboard.
    auto flagsOf = [&] {
        ModifierFlags flags = 0;
        for (VirtualKey key : held)
            flags |= key == KeyCode::function ? ModifierFlag::function : Keyboard::modifierFlag(key);
        return flags;
    };
    for (const Step& step : steps) {
        switch (step.kind) {
        case Step::Kind::keyDown:
            EXPECT_TRUE(capture.keyDown(step.key, flagsOf() | step.flags));
            break;
        case Step::Kind::modifierDown:
            // Caps Lock stays out of the held list, so its bit goes with its own press and not
            // into later steps. A case that wants the bit on a key down passes it in the step.
            if (step.key != KeyCode::capsLock)
                held.push_back(step.key);
            EXPECT_TRUE(capture.flagsChanged(
                step.key, flagsOf() | (step.key == KeyCode::capsLock ? ModifierFlag::capsLock : 0)));
            break;
        case Step::Kind::modifierUp:
            // Removed before the flags are worked out, because a release has to report flags that
            // no longer include this key.
            std::erase(held, step.key);
            EXPECT_TRUE(capture.flagsChanged(step.key, flagsOf()));
            break;
        }
    }
    return outcomes;
}

} // namespace

TEST(ShortcutCapture, turnsKeySequencesIntoCandidatesOrCancellation)
{
    // For shift down, command down, shift up, command up, the flags run shift, shift and command,
    // command, none, and one outcome comes out of all four events. Caps Lock needs no release: its
    // press alone is a candidate. The repeat case expects two equal outcomes because the capture
    // goes on listening after the first.
    const struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<CaptureOutcome> expected;
    } cases[] = {
        { "Esc alone cancels", { down(KeyCode::escape) }, { CaptureOutcome::cancelled() } },
        { "Ctrl+Esc is a chord", { press(KeyCode::control), down(KeyCode::escape) },
            { CaptureOutcome::captured(HotkeyBinding::chord(KeyCode::escape, ModifierFlag::control)) } },
        { "Fn+F5 drops Fn", { press(KeyCode::function), down(KeyCode::f5) },
            { CaptureOutcome::captured(HotkeyBinding::chord(KeyCode::f5, 0)) } },
        { "Fn+A keeps Fn", { press(KeyCode::function), down(KeyCode::a) },
            { CaptureOutcome::captured(HotkeyBinding::chord(KeyCode::a, ModifierFlag::function)) } },
        { "Super+K", { press(KeyCode::command), down(KeyCode::k) },
            { CaptureOutcome::captured(HotkeyBinding::chord(KeyCode::k, ModifierFlag::command)) } },
        { "right Super alone", { press(KeyCode::rightCommand), lift(KeyCode::rightCommand) },
            { CaptureOutcome::captured(HotkeyBinding::modifier(KeyCode::rightCommand)) } },
        { "Caps Lock", { press(KeyCode::capsLock) },
            { CaptureOutcome::captured(HotkeyBinding::modifier(KeyCode::capsLock)) } },
        { "the last modifier left held wins",
            { press(KeyCode::shift), press(KeyCode::command), lift(KeyCode::shift), lift(KeyCode::command) },
            { CaptureOutcome::captured(HotkeyBinding::modifier(KeyCode::command)) } },
        { "a letter clears the pending modifier", { press(KeyCode::control), down(KeyCode::a), lift(KeyCode::control) },
            { CaptureOutcome::captured(HotkeyBinding::chord(KeyCode::a, ModifierFlag::control)) } },
        { "Caps Lock bit never enters a chord", { down(KeyCode::b, ModifierFlag::capsLock) },
            { CaptureOutcome::captured(HotkeyBinding::chord(KeyCode::b, 0)) } },
        { "a key repeat is one more key down", { press(KeyCode::option), down(KeyCode::space), down(KeyCode::space) },
            { CaptureOutcome::captured(HotkeyBinding::chord(KeyCode::space, ModifierFlag::option)),
                CaptureOutcome::captured(HotkeyBinding::chord(KeyCode::space, ModifierFlag::option)) } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case keeps held and pending keys of one sequence out of the next.
        ShortcutCapture capture;
        capture.setCapturing(true);
        EXPECT_EQ(run(capture, c.steps), c.expected);
    }
}

TEST(ShortcutCapture, passesEventsOnAndForgetsHeldKeysWhenNotCapturing)
{
    ShortcutCapture capture;
    int outcomes = 0;
    capture.setOnOutcome([&](const CaptureOutcome&) { ++outcomes; });
    EXPECT_FALSE(capture.keyDown(KeyCode::escape, 0));
    EXPECT_FALSE(capture.flagsChanged(KeyCode::rightCommand, ModifierFlag::command));
    EXPECT_EQ(outcomes, 0);

    capture.setCapturing(true);
    capture.flagsChanged(KeyCode::rightCommand, ModifierFlag::command);
    EXPECT_EQ(capture.pendingModifier(), KeyCode::rightCommand);
    capture.setCapturing(false);
    EXPECT_FALSE(capture.pendingModifier());
    EXPECT_TRUE(capture.heldModifierKeyCodes().empty());
    // Listening again: the release of a key pressed before produces no candidate.
    capture.setCapturing(true);
    // Pressing and lifting this key would be a candidate, as the table shows, but the press was
    // forgotten when listening stopped, so the counter is still zero.
    capture.flagsChanged(KeyCode::rightCommand, 0);
    EXPECT_EQ(outcomes, 0);
}
