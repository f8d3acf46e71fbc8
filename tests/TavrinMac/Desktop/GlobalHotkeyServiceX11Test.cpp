// The service over the real X11 backends on the test's own Xvfb; keys come from XTest.
#include <gtest/gtest.h>

#include "Platform/Async/ManualLoop.h"
#include "Platform/Desktop/Fakes/FakeSleepWatcher.h"
#include "Platform/Desktop/HotKeys/X11HotKeys.h"
#include "Platform/Desktop/Input/X11InputObserver.h"
#include "Platform/Desktop/Paste/X11KeyInjector.h"
#include "Platform/Desktop/Workspace/X11Workspace.h"
#include "Support/TestProcess.h"
#include "Platform/Foundation/MemoryPreferences.h"
#include "TavrinMac/Desktop/GlobalHotkeyService.h"

#include <vector>

// Last: Xlib defines macros (None, Bool) that collide with names above.
#include "Support/Desktop/X11Rig.h"

using namespace TavrinMac;
using namespace Platform::Desktop;
using Intent = GlobalHotkeyService::Intent;

namespace {

// Members are built in declaration order and destroyed in reverse. The loop therefore has to stay
// ahead of the backends that take it, and the workspace and sleep watcher ahead of the
// notification center that is built from them.
struct X11HotkeyRig {
    explicit X11HotkeyRig(const std::string& display)
        : observer(loop, display)
        , hotKeys(loop, display)
        , workspace(loop, display)
        , injector(display)
    {
    }

    ~X11HotkeyRig()
    {
        // The service goes first, while the backends it was created with are still alive. Draining
        // the loop afterwards runs what was already posted before the members themselves are
        // destroyed.
        service.reset();
        loop.runUntilIdle();
    }

    GlobalHotkeyService& start()
    {
        // A second call replaces the service but keeps the same preferences, backends and
        // collected intents, which is what lets a test play an application restart.
        service = GlobalHotkeyService::create(GlobalHotkeyService::Environment {
            loop, preferences, &observer, hotKeys, workspace, notifications, [] { return true; } });
        // The callback is set before start() so that no intent can come too early to be recorded.
        // It captures the rig, which owns the service.
        service->setOnIntent([this](const Intent& intent) { intents.push_back(intent); });
        service->start();
        return *service;
    }
    // Runs what the backends' threads posted until `count` intents arrived (virtual time stands still).
    bool waitForIntents(std::size_t count)
    {
        // The comparison is "at least", so surplus intents do not fail the wait. A test that needs
        // an exact number checks the size itself.
        return Tavrin::Testing::pumpUntil([&] { return intents.size() >= count; }, [&] { loop.runUntilIdle(); });
    }

    Platform::Async::ManualLoop loop;
    Platform::Foundation::MemoryPreferences preferences;
    X11InputObserver observer;
    X11HotKeys hotKeys;
    X11Workspace workspace;
    FakeSleepWatcher sleepWatcher;
    WorkspaceNotificationCenter notifications { workspace, &sleepWatcher };
    X11KeyInjector injector;
    std::vector<Intent> intents;
    std::shared_ptr<GlobalHotkeyService> service;
};

} // namespace

TEST(GlobalHotkeyServiceX11, holdingRightSuperStartsAndReleasingStops)
{
    Tavrin::Testing::X11Rig x11;
    if (!x11.ready())
        return;
    X11HotkeyRig rig(x11.name());
    GlobalHotkeyService& service = rig.start();
    // Nothing was saved in the preferences, so this is the default binding.
    ASSERT_EQ(service.effectiveBinding(), HotkeyBinding::modifier(Platform::Desktop::KeyCode::rightCommand));
    ASSERT_TRUE(service.isObservingInput());

    ASSERT_TRUE(rig.injector.postKey(Platform::Desktop::KeyCode::rightCommand, KeyDirection::down));
    // A press of a lone modifier yields no intent yet, so the scheduled deadline is the only sign
    // that it has arrived. Advancing the clock before that would leave no deadline to fire.
    ASSERT_TRUE(Tavrin::Testing::pumpUntil(
        [&] { return service.scheduledDeadline().has_value(); }, [&] { rig.loop.runUntilIdle(); }))
        << "the press did not arrive";
    EXPECT_TRUE(rig.intents.empty());
    rig.loop.advance(0.5); // held past the arm delay and the tap threshold
    ASSERT_EQ(rig.intents.size(), 1u);
    EXPECT_EQ(rig.intents[0].kind, Intent::Kind::startRecording);

    ASSERT_TRUE(rig.injector.postKey(Platform::Desktop::KeyCode::rightCommand, KeyDirection::up));
    // The count covers the whole test: the start intent is the first, the stop is the second.
    ASSERT_TRUE(rig.waitForIntents(2));
    EXPECT_EQ(rig.intents[1], Intent::stopRecording());
}

TEST(GlobalHotkeyServiceX11, grabbedChordStartsOnPress)
{
    Tavrin::Testing::X11Rig x11;
    if (!x11.ready())
        return;
    X11HotkeyRig rig(x11.name());
    // The binding has to be in the preferences before start() creates the service.
    GlobalHotkeyService::saveBinding(rig.preferences, GlobalHotkeyService::fallbackChord);
    GlobalHotkeyService& service = rig.start();
    ASSERT_EQ(service.chordStatus(), HotKeyStatus::registered);
    EXPECT_FALSE(service.isObservingInput()) << "no observer while a chord is in force";

    // The modifier goes down first, so the space press is what completes the chord.
    ASSERT_TRUE(rig.injector.postKey(Platform::Desktop::KeyCode::option, KeyDirection::down));
    ASSERT_TRUE(rig.injector.postKey(Platform::Desktop::KeyCode::space, KeyDirection::down));
    // No time is advanced here: a chord has no arm delay to wait out.
    ASSERT_TRUE(rig.waitForIntents(1));
    EXPECT_EQ(rig.intents[0].kind, Intent::Kind::startRecording);
    ASSERT_TRUE(rig.injector.postKey(Platform::Desktop::KeyCode::space, KeyDirection::up));
    ASSERT_TRUE(rig.injector.postKey(Platform::Desktop::KeyCode::option, KeyDirection::up));
    // A quick release latches: the recording goes on until the next press and release.
    rig.loop.advance(0.1);
    rig.loop.runUntilIdle();
    // A stop would show up as a second intent.
    EXPECT_EQ(rig.intents.size(), 1u);
}

TEST(GlobalHotkeyServiceX11, aSavedChordOnTheAKeyIsInForceAfterARestart)
{
    Tavrin::Testing::X11Rig x11;
    if (!x11.ready())
        return;
    const HotkeyBinding ctrlAltA
        = HotkeyBinding::chord(Platform::Desktop::KeyCode::a, ModifierFlag::control | ModifierFlag::option);
    X11HotkeyRig rig(x11.name());
    // No value from validate() means that there is no objection to the chord.
    ASSERT_EQ(rig.start().validate(ctrlAltA), std::nullopt);
    GlobalHotkeyService::saveBinding(rig.preferences, ctrlAltA);
    rig.service.reset(); // the application quits
    // Work left over from the first service runs out before the second one starts on the same
    // backends.
    rig.loop.runUntilIdle();

    GlobalHotkeyService& service = rig.start();
    ASSERT_EQ(service.effectiveBinding(), ctrlAltA);
    ASSERT_EQ(service.chordStatus(), HotKeyStatus::registered);
    ASSERT_TRUE(rig.injector.postKey(Platform::Desktop::KeyCode::control, KeyDirection::down));
    ASSERT_TRUE(rig.injector.postKey(Platform::Desktop::KeyCode::option, KeyDirection::down));
    ASSERT_TRUE(rig.injector.postKey(Platform::Desktop::KeyCode::a, KeyDirection::down));
    // The first service saw no key presses, so the first intent has to come from the restarted
    // one.
    ASSERT_TRUE(rig.waitForIntents(1));
    EXPECT_EQ(rig.intents[0].kind, Intent::Kind::startRecording);
    ASSERT_TRUE(rig.injector.postKey(Platform::Desktop::KeyCode::a, KeyDirection::up));
    ASSERT_TRUE(rig.injector.postKey(Platform::Desktop::KeyCode::option, KeyDirection::up));
    ASSERT_TRUE(rig.injector.postKey(Platform::Desktop::KeyCode::control, KeyDirection::up));
}
