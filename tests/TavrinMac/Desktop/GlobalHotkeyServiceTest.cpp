#include <gtest/gtest.h>

#include "Support/HotkeyTestRig.h"

using namespace TavrinMac;
using namespace Tavrin::Testing;
using namespace Platform::Desktop;
using Machine = HotkeyStateMachine;
using Rejection = GlobalHotkeyService::BindingRejection;

namespace {

const RunningApplication editor { 4242, "Gedit", "gedit", 0x400001 };
const RunningApplication browser { 4343, "Firefox", "Navigator", 0x500001 };
const HotkeyBinding rightSuper = HotkeyBinding::modifier(KeyCode::rightCommand);
const HotkeyBinding ctrlF5 = HotkeyBinding::chord(KeyCode::f5, ModifierFlag::control);

} // namespace

TEST(GlobalHotkeyService, choosesTheBindingFromPreferencesAndInputAccess)
{
    struct Case {
        const char* name;
        std::optional<HotkeyBinding> stored;
        bool granted;
        HotkeyBinding expected;
        bool degraded;
    };
    const Case cases[] = {
        { "nothing stored, access", std::nullopt, true, rightSuper, false },
        { "nothing stored, no access", std::nullopt, false, GlobalHotkeyService::fallbackChord, false },
        { "chord, access", ctrlF5, true, ctrlF5, false },
        { "chord, no access", ctrlF5, false, ctrlF5, false },
        { "single key, access", HotkeyBinding::modifier(KeyCode::rightOption), true,
            HotkeyBinding::modifier(KeyCode::rightOption), false },
        { "single key, no access", HotkeyBinding::modifier(KeyCode::rightOption), false,
            GlobalHotkeyService::fallbackChord, true },
        { "Caps Lock stored by hand", HotkeyBinding::modifier(KeyCode::capsLock), true,
            GlobalHotkeyService::fallbackChord, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HotkeyRig rig;
        rig.granted = c.granted;
        if (c.stored)
            GlobalHotkeyService::saveBinding(rig.preferences, *c.stored);
        const int writes = rig.preferences.writeCount();
        GlobalHotkeyService& service = rig.make();
        EXPECT_EQ(service.effectiveBinding(), c.expected);
        EXPECT_EQ(service.isDegraded(), c.degraded);
        EXPECT_EQ(service.isAccessibilityTrusted(), c.granted);
        EXPECT_TRUE(rig.hotKeys.active.empty()) << "nothing is installed before start()";
        EXPECT_FALSE(rig.observer.isRunning());

        service.start();
        EXPECT_EQ(service.effectiveBinding(), c.expected);
        EXPECT_EQ(service.isDegraded(), c.degraded);
        // The observer runs exactly while a single key is in force; otherwise the chord is registered.
        EXPECT_EQ(rig.observer.isRunning(), c.expected.isModifier());
        if (c.expected.isChord()) {
            ASSERT_EQ(rig.hotKeys.active.size(), 1u);
            EXPECT_EQ(rig.hotKeys.active.begin()->second.key, c.expected.keyCode);
            EXPECT_EQ(rig.hotKeys.active.begin()->second.modifiers, c.expected.modifiers);
            EXPECT_EQ(service.machine().armDelay, Seconds::zero());
        } else {
            EXPECT_TRUE(rig.hotKeys.active.empty());
            EXPECT_EQ(service.machine().armDelay, Seconds(0.18));
        }
        EXPECT_EQ(rig.preferences.writeCount(), writes) << "the stored binding is never rewritten";
    }
}

TEST(GlobalHotkeyService, fallsBackToAltSpaceWhenTheObserverCannotStart)
{
    HotkeyRig rig;
    rig.observer.startSucceeds = false;
    int changes = 0;
    GlobalHotkeyService& service = rig.make();
    service.setOnChange([&] { ++changes; });
    service.start();
    EXPECT_EQ(service.effectiveBinding(), GlobalHotkeyService::fallbackChord);
    EXPECT_TRUE(service.isDegraded());
    EXPECT_FALSE(service.isAccessibilityTrusted());
    EXPECT_GT(changes, 0);
    ASSERT_EQ(rig.hotKeys.active.size(), 1u);
    EXPECT_EQ(rig.hotKeys.active.begin()->second.key, KeyCode::space);
    EXPECT_EQ(rig.hotKeys.active.begin()->second.modifiers, ModifierFlag::option);
    EXPECT_EQ(service.chordStatus(), HotKeyStatus::registered);

    rig.hotKeys.press(KeyCode::space, ModifierFlag::option);
    ASSERT_EQ(rig.intents.size(), 1u);
    EXPECT_EQ(rig.intents[0].kind, Intent::Kind::startRecording);
}

TEST(GlobalHotkeyService, keepsTheStatusOfAChordThatCannotBeRegistered)
{
    HotkeyRig rig;
    GlobalHotkeyService::saveBinding(rig.preferences, ctrlF5);
    rig.hotKeys.nextStatus = HotKeyStatus::conflict;
    GlobalHotkeyService& service = rig.started();
    EXPECT_EQ(service.chordStatus(), HotKeyStatus::conflict);
    EXPECT_TRUE(rig.hotKeys.active.empty());
    service.stop();
    EXPECT_EQ(service.chordStatus(), std::nullopt);
}

TEST(GlobalHotkeyService, loadsAndSavesBindings)
{
    HotkeyRig rig;
    auto& preferences = rig.preferences;
    EXPECT_EQ(GlobalHotkeyService::loadBinding(preferences), std::nullopt);
    for (std::int64_t invalid : { 0, -3, 65536 }) {
        preferences.setInteger("hotkeyKeyCode", invalid);
        EXPECT_EQ(GlobalHotkeyService::loadBinding(preferences), std::nullopt) << invalid;
    }
    // No kind: a chord with the stored modifiers; a negative modifier value means none.
    preferences.setInteger("hotkeyKeyCode", KeyCode::f5);
    preferences.setInteger("hotkeyModifiers", static_cast<std::int64_t>(ModifierFlag::control));
    EXPECT_EQ(GlobalHotkeyService::loadBinding(preferences), ctrlF5);
    preferences.setInteger("hotkeyModifiers", -1);
    EXPECT_EQ(GlobalHotkeyService::loadBinding(preferences), HotkeyBinding::chord(KeyCode::f5, 0));
    preferences.setString("hotkeyBindingKind", "Modifier");
    EXPECT_EQ(GlobalHotkeyService::loadBinding(preferences), HotkeyBinding::chord(KeyCode::f5, 0));

    GlobalHotkeyService::saveBinding(preferences, rightSuper);
    EXPECT_EQ(preferences.string("hotkeyBindingKind"), "modifier");
    EXPECT_EQ(preferences.integer("hotkeyKeyCode"), 54);
    EXPECT_EQ(preferences.integer("hotkeyModifiers"), 0);
    EXPECT_EQ(GlobalHotkeyService::loadBinding(preferences), rightSuper);
    GlobalHotkeyService::saveBinding(preferences, ctrlF5);
    EXPECT_EQ(preferences.string("hotkeyBindingKind"), "chord");
    EXPECT_EQ(preferences.integer("hotkeyModifiers"), 0x40000);
    EXPECT_EQ(GlobalHotkeyService::loadBinding(preferences), ctrlF5);
}

TEST(GlobalHotkeyService, aChordOnTheAKeyReadsBackAndAnyOtherZeroKeyCodeMeansNothingStored)
{
    const HotkeyBinding ctrlAltA = HotkeyBinding::chord(KeyCode::a, ModifierFlag::control | ModifierFlag::option);
    HotkeyRig rig;
    GlobalHotkeyService::saveBinding(rig.preferences, ctrlAltA);
    EXPECT_EQ(GlobalHotkeyService::loadBinding(rig.preferences), ctrlAltA);

    // A 0 key code without the chord kind and its modifiers: nothing stored.
    struct Case {
        const char* name;
        std::optional<std::string> kind;
        std::int64_t modifiers;
    };
    const Case cases[] = {
        { "no kind", std::nullopt, ModifierFlag::control },
        { "a modifier kind", "modifier", 0 },
        { "a chord without modifiers", "chord", 0 },
        { "another kind", "Chord", ModifierFlag::control },
    };
    for (const auto& c : cases) {
        Platform::Foundation::MemoryPreferences preferences;
        preferences.setInteger("hotkeyKeyCode", 0);
        preferences.setInteger("hotkeyModifiers", c.modifiers);
        if (c.kind)
            preferences.setString("hotkeyBindingKind", *c.kind);
        EXPECT_EQ(GlobalHotkeyService::loadBinding(preferences), std::nullopt) << c.name;
    }

    // A restart takes it from the preferences and registers it.
    GlobalHotkeyService& service = rig.started();
    EXPECT_EQ(service.effectiveBinding(), ctrlAltA);
    EXPECT_EQ(service.chordStatus(), HotKeyStatus::registered);
}

TEST(GlobalHotkeyService, validatesProposedBindings)
{
    struct Case {
        HotkeyBinding binding;
        bool trusted;
        std::optional<Rejection> expected;
    };
    const Case cases[] = {
        { HotkeyBinding::chord(KeyCode::f1, 0), true, std::nullopt },
        { HotkeyBinding::chord(KeyCode::a, 0), true, Rejection::bareKeyWithoutModifier },
        { HotkeyBinding::chord(KeyCode::space, ModifierFlag::command | ModifierFlag::function | ModifierFlag::shift),
            true, Rejection::commandInChord },
        { HotkeyBinding::chord(KeyCode::f5, ModifierFlag::function), true, Rejection::fnInChord },
        { HotkeyBinding::chord(KeyCode::a, ModifierFlag::control | ModifierFlag::option), false, std::nullopt },
        { HotkeyBinding::modifier(KeyCode::capsLock), true, Rejection::unsupportedModifier },
        { HotkeyBinding::modifier(KeyCode::function), true, Rejection::unsupportedModifier },
        { HotkeyBinding::modifier(KeyCode::a), false, Rejection::unsupportedModifier },
        { HotkeyBinding::modifier(KeyCode::rightControl), false, Rejection::modifierNeedsAccessibility },
        { HotkeyBinding::modifier(KeyCode::rightControl), true, std::nullopt },
    };
    for (const Case& c : cases) {
        HotkeyRig rig;
        rig.granted = c.trusted;
        EXPECT_EQ(rig.make().validate(c.binding), c.expected) << c.binding.keyCode << " " << c.binding.modifiers;
    }
}

TEST(GlobalHotkeyService, holdStartsAtTheArmDelayAndStopsAtTheRelease)
{
    HotkeyRig rig;
    rig.workspace.frontmost = editor;
    GlobalHotkeyService& service = rig.started();
    rig.pressModifier();
    EXPECT_EQ(service.machine().state, Machine::State(Machine::Pressed { startTime }));
    // The user switches windows while holding: the target stays the one of the press.
    rig.workspace.frontmost = browser;
    rig.loop.advance(0.17);
    EXPECT_TRUE(rig.intents.empty());
    rig.loop.advance(0.01);
    ASSERT_EQ(rig.intents.size(), 1u);
    EXPECT_EQ(rig.intents[0], Intent::startRecording(editor));
    EXPECT_EQ(
        service.machine().state, Machine::State(Machine::PressedCapturing { startTime, startTime + Seconds(0.18) }));
    EXPECT_EQ(service.scheduledDeadline(), startTime + Seconds(0.18) + Seconds(600));

    rig.advanceTo(2.0);
    rig.releaseModifier();
    ASSERT_EQ(rig.intents.size(), 2u);
    EXPECT_EQ(rig.intents[1], Intent::stopRecording());
    EXPECT_EQ(service.pendingTargetApp(), std::nullopt);
    EXPECT_EQ(service.scheduledDeadline(), std::nullopt);
}

TEST(GlobalHotkeyService, tapStartsAtTheReleaseAndTheNextTapStops)
{
    HotkeyRig rig;
    rig.workspace.frontmost = editor;
    GlobalHotkeyService& service = rig.started();
    rig.pressModifier();
    rig.workspace.frontmost = browser;
    rig.loop.advance(0.1);
    rig.releaseModifier();
    ASSERT_EQ(rig.intents.size(), 1u);
    EXPECT_EQ(rig.intents[0], Intent::startRecording(editor)) << "the target is taken at the press";
    EXPECT_EQ(service.machine().state, Machine::State(Machine::Latched { startTime + Seconds(0.1) }));

    rig.advanceTo(5.0);
    rig.pressModifier();
    rig.loop.advance(0.05);
    rig.releaseModifier();
    ASSERT_EQ(rig.intents.size(), 2u);
    EXPECT_EQ(rig.intents[1], Intent::stopRecording());
    EXPECT_EQ(service.machine().state, Machine::State(Machine::Idle {}));
}

TEST(GlobalHotkeyService, shortcutUseNeverLeavesADictationRunning)
{
    {
        SCOPED_TRACE("broken before the arm delay");
        HotkeyRig rig;
        GlobalHotkeyService& service = rig.started();
        rig.pressModifier();
        rig.loop.advance(0.05);
        rig.typeKey();
        EXPECT_EQ(service.machine().state, Machine::State(Machine::PressedBroken {}));
        EXPECT_EQ(service.scheduledDeadline(), std::nullopt);
        rig.loop.advance(1.0);
        rig.releaseModifier();
        EXPECT_TRUE(rig.intents.empty());
        EXPECT_EQ(service.machine().state, Machine::State(Machine::Idle {}));
    }
    {
        SCOPED_TRACE("broken after the recording began");
        HotkeyRig rig;
        GlobalHotkeyService& service = rig.started();
        rig.pressModifier();
        rig.loop.advance(0.5);
        rig.observer.emit({ InputEvent::Type::leftMouseDown, 0, ModifierFlag::command });
        ASSERT_EQ(rig.intents.size(), 2u);
        EXPECT_EQ(rig.intents[1], Intent::cancelRecording());
        EXPECT_EQ(service.pendingTargetApp(), std::nullopt);
    }
    {
        SCOPED_TRACE("other modifiers and clicks while idle or latched are ignored");
        HotkeyRig rig;
        GlobalHotkeyService& service = rig.started();
        rig.typeKey();
        rig.pressModifier(KeyCode::control);
        rig.releaseModifier(KeyCode::control);
        EXPECT_EQ(service.machine().state, Machine::State(Machine::Idle {}));
        rig.pressModifier();
        rig.releaseModifier();
        rig.observer.emit({ InputEvent::Type::scrollWheel, 0, 0 });
        EXPECT_EQ(service.machine().state, Machine::State(Machine::Latched { startTime }));
    }
}

TEST(GlobalHotkeyService, chordStartsOnPressAndLatchesOnAQuickRelease)
{
    HotkeyRig rig;
    rig.granted = false;
    rig.workspace.frontmost = editor;
    GlobalHotkeyService& service = rig.started();
    rig.hotKeys.press(KeyCode::space, ModifierFlag::option);
    ASSERT_EQ(rig.intents.size(), 1u);
    EXPECT_EQ(rig.intents[0], Intent::startRecording(editor));
    rig.loop.advance(0.2);
    rig.hotKeys.release(KeyCode::space, ModifierFlag::option);
    EXPECT_EQ(rig.intents.size(), 1u);
    EXPECT_EQ(service.machine().state, Machine::State(Machine::Latched { startTime }));
    rig.loop.advance(3.0);
    rig.hotKeys.press(KeyCode::space, ModifierFlag::option);
    rig.loop.advance(0.1);
    rig.hotKeys.release(KeyCode::space, ModifierFlag::option);
    ASSERT_EQ(rig.intents.size(), 2u);
    EXPECT_EQ(rig.intents[1], Intent::stopRecording());
}

TEST(GlobalHotkeyService, stopsARecordingAfterTenMinutes)
{
    HotkeyRig rig;
    GlobalHotkeyService& service = rig.started();
    rig.pressModifier();
    rig.loop.advance(0.1);
    rig.releaseModifier();
    ASSERT_EQ(rig.intents.size(), 1u);
    rig.advanceTo(0.1 + 599.9);
    EXPECT_EQ(rig.intents.size(), 1u);
    rig.advanceTo(0.1 + 600);
    ASSERT_EQ(rig.intents.size(), 2u);
    EXPECT_EQ(rig.intents[1], Intent::stopRecording());
    EXPECT_EQ(service.machine().state, Machine::State(Machine::Idle {}));
    EXPECT_EQ(rig.loop.pendingTimers(), 0u);
}

TEST(GlobalHotkeyService, wakeReinstallsAndALatchedRecordingKeepsItsLimit)
{
    HotkeyRig rig;
    GlobalHotkeyService& service = rig.started();
    ASSERT_TRUE(rig.sleepWatcher.isWatching());
    rig.pressModifier();
    rig.loop.advance(0.1);
    rig.releaseModifier();
    rig.advanceTo(100);
    rig.sleepWatcher.sleep();
    rig.sleepWatcher.wake();
    EXPECT_EQ(rig.observer.starts, 2);
    EXPECT_EQ(rig.observer.stops, 1);
    EXPECT_TRUE(rig.observer.isRunning());
    EXPECT_EQ(service.machine().state, Machine::State(Machine::Latched { startTime + Seconds(0.1) }));

    // A reinstall from the recorder behaves the same.
    service.start();
    EXPECT_EQ(service.scheduledDeadline(), startTime + Seconds(600.1));
    rig.advanceTo(600.1);
    ASSERT_EQ(rig.intents.size(), 2u);
    EXPECT_EQ(rig.intents[1], Intent::stopRecording());

    // A wake after the binding changed picks up the new one.
    GlobalHotkeyService::saveBinding(rig.preferences, ctrlF5);
    rig.sleepWatcher.wake();
    EXPECT_FALSE(rig.observer.isRunning());
    EXPECT_EQ(service.effectiveBinding(), ctrlF5);
    EXPECT_EQ(rig.hotKeys.active.size(), 1u);
}

TEST(GlobalHotkeyService, resetToIdleLetsTheNextPressStartAgain)
{
    HotkeyRig rig;
    GlobalHotkeyService& service = rig.started();
    rig.pressModifier();
    rig.loop.advance(0.1);
    rig.releaseModifier();
    ASSERT_TRUE(service.scheduledDeadline());
    service.resetToIdle();
    EXPECT_EQ(service.machine().state, Machine::State(Machine::Idle {}));
    EXPECT_EQ(service.pendingTargetApp(), std::nullopt);
    EXPECT_EQ(service.scheduledDeadline(), std::nullopt);
    rig.loop.advance(1.0);
    rig.pressModifier();
    rig.loop.advance(0.1);
    rig.releaseModifier();
    ASSERT_EQ(rig.intents.size(), 2u);
    EXPECT_EQ(rig.intents[1].kind, Intent::Kind::startRecording);
}

TEST(GlobalHotkeyService, stopAndDestructionRemoveEverythingThatWasInstalled)
{
    HotkeyRig rig;
    GlobalHotkeyService& service = rig.started();
    rig.pressModifier();
    ASSERT_TRUE(service.scheduledDeadline());
    service.stop();
    EXPECT_FALSE(rig.observer.isRunning());
    EXPECT_EQ(service.scheduledDeadline(), std::nullopt);
    EXPECT_EQ(service.machine().state, Machine::State(Machine::Pressed { startTime })) << "stop keeps the state";
    rig.loop.advance(1.0);
    rig.sleepWatcher.wake();
    EXPECT_TRUE(rig.intents.empty());
    EXPECT_FALSE(rig.observer.isRunning()) << "no wake observer after stop";

    GlobalHotkeyService::saveBinding(rig.preferences, ctrlF5);
    service.start();
    ASSERT_EQ(rig.hotKeys.active.size(), 1u);
    rig.service.reset();
    EXPECT_TRUE(rig.hotKeys.active.empty());
    rig.sleepWatcher.wake();
    rig.loop.advance(1.0);
}
