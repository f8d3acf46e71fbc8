#include <gtest/gtest.h>

#include "Platform/Desktop/Fakes/FakeInputObserver.h"
#include "Platform/Desktop/Fakes/FakeKeyInjector.h"
#include "Platform/Desktop/HotKeys/ObservedHotKeys.h"

#include <vector>

using namespace Platform::Desktop;
using Type = InputEvent::Type;

TEST(ObservedHotKeys, recognisesTheChordOnceAndItsReleaseWhicheverModifierGoesUpFirst)
{
    auto owned = std::make_unique<FakeInputObserver>();
    FakeInputObserver& input = *owned;
    ObservedHotKeys hotKeys(std::move(owned));
    std::vector<bool> seen;
    const HotKeyRegistration registration
        = hotKeys.registerChord(KeyCode::space, ModifierFlag::option, [&](bool pressed) { seen.push_back(pressed); });
    ASSERT_EQ(registration.status, HotKeyStatus::registered);
    EXPECT_TRUE(input.isRunning());

    const ModifierFlags alt = ModifierFlag::option | ModifierFlag::leftOptionDevice;
    input.emit({ Type::keyDown, KeyCode::space, 0 }); // space alone
    input.emit({ Type::keyDown, KeyCode::space, alt | ModifierFlag::shift }); // extra modifier
    input.emit({ Type::keyUp, KeyCode::space, alt | ModifierFlag::shift });
    EXPECT_TRUE(seen.empty());
    input.emit({ Type::keyDown, KeyCode::space, alt | ModifierFlag::capsLock }); // Caps Lock does not matter
    input.emit({ Type::keyDown, KeyCode::space, alt }); // auto-repeat
    input.emit({ Type::flagsChanged, KeyCode::option, 0 }); // Alt up first
    input.emit({ Type::keyUp, KeyCode::space, 0 });
    EXPECT_EQ(seen, (std::vector<bool> { true, false }));

    hotKeys.unregisterChord(registration.id);
    EXPECT_FALSE(input.isRunning());
    input.emit({ Type::keyDown, KeyCode::space, alt });
    EXPECT_EQ(seen.size(), 2u);
}

TEST(ObservedHotKeys, reportsWhatItCannotDo)
{
    auto owned = std::make_unique<FakeInputObserver>();
    owned->startSucceeds = false;
    ObservedHotKeys hotKeys(std::move(owned));
    EXPECT_EQ(
        hotKeys.registerChord(KeyCode::space, ModifierFlag::option, [](bool) {}).status, HotKeyStatus::unavailable);
    EXPECT_EQ(hotKeys.registerChord(KeyCode::rightCommand, 0, [](bool) {}).status, HotKeyStatus::unsupported);
    EXPECT_EQ(
        hotKeys.registerChord(KeyCode::space, ModifierFlag::function, [](bool) {}).status, HotKeyStatus::unsupported);
}

TEST(KeyInjector, keystrokePressesModifiersAroundTheKeyAndReleasesThemOnFailure)
{
    using P = FakeKeyInjector::Posted;
    FakeKeyInjector injector;
    ASSERT_TRUE(injector.postKeystroke(KeyCode::v, ModifierFlag::control | ModifierFlag::shift));
    const std::vector<P> expected = {
        { KeyCode::control, KeyDirection::down },
        { KeyCode::shift, KeyDirection::down },
        { KeyCode::v, KeyDirection::down },
        { KeyCode::v, KeyDirection::up },
        { KeyCode::shift, KeyDirection::up },
        { KeyCode::control, KeyDirection::up },
    };
    EXPECT_EQ(injector.posted, expected);

    // A key without a mapping: the modifiers already down are released again.
    struct Failing final : KeyInjector {
        std::vector<P> posted;
        bool postKey(VirtualKey key, KeyDirection direction) override
        {
            if (key == KeyCode::function)
                return false;
            posted.push_back({ key, direction });
            return true;
        }
    } failing;
    EXPECT_FALSE(failing.postKeystroke(KeyCode::function, ModifierFlag::command));
    EXPECT_EQ(failing.posted,
        (std::vector<P> { { KeyCode::command, KeyDirection::down }, { KeyCode::command, KeyDirection::up } }));
}
