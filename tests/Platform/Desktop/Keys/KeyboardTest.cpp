#include <gtest/gtest.h>

#include "Platform/Desktop/Keys/Keyboard.h"
#include "Platform/Desktop/Keys/KeyboardLayout.h"
#include "Support/Desktop/X11Rig.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <linux/input-event-codes.h>

#include <set>
#include <vector>

using namespace Platform::Desktop;

namespace {

// Every key the hotkey and paste code names: the modifiers, F1-F20, space, letters, arrows and the
// editing keys that drop the function flag.
std::vector<VirtualKey> keysTheBindingsName()
{
    std::vector<VirtualKey> keys
        = { 54, 55, 56, 57, 58, 59, 60, 61, 62, 49, 126, 125, 123, 124, 115, 119, 116, 121, 117, 114 };
    for (VirtualKey f : { 122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105, 107, 113, 106, 64, 79, 80, 90 })
        keys.push_back(f);
    for (VirtualKey letter :
        { 0, 11, 8, 2, 14, 3, 5, 4, 34, 38, 40, 37, 46, 45, 31, 35, 12, 15, 1, 17, 32, 9, 13, 7, 16, 6 })
        keys.push_back(letter);
    return keys;
}

} // namespace

TEST(Keyboard, everyNamedKeyRoundTripsThroughKeysymsAndEvdevCodes)
{
    for (VirtualKey key : keysTheBindingsName()) {
        SCOPED_TRACE(key);
        const auto sym = Keyboard::keysym(key);
        const auto code = Keyboard::evdevCode(key);
        ASSERT_TRUE(sym && code);
        EXPECT_EQ(Keyboard::keyForKeysym(*sym), key);
        EXPECT_EQ(Keyboard::keyForEvdevCode(*code), key);
    }
    // The whole table is a bijection in both directions.
    std::set<std::uint32_t> syms;
    std::set<std::uint16_t> codes;
    for (VirtualKey key : Keyboard::mappedKeys()) {
        EXPECT_TRUE(syms.insert(*Keyboard::keysym(key)).second) << key;
        EXPECT_TRUE(codes.insert(*Keyboard::evdevCode(key)).second) << key;
        EXPECT_EQ(Keyboard::keyForKeysym(*Keyboard::keysym(key)), key);
        EXPECT_EQ(Keyboard::keyForEvdevCode(*Keyboard::evdevCode(key)), key);
    }
}

TEST(Keyboard, modifiersMapPerSideAndFnHasNoMapping)
{
    struct Case {
        VirtualKey key;
        std::uint32_t keysym;
        std::uint16_t evdev;
        ModifierFlags flag;
        ModifierFlags deviceBit;
    };
    const Case cases[] = {
        { 54, XKB_KEY_Super_R, KEY_RIGHTMETA, 0x100000, 0x10 },
        { 55, XKB_KEY_Super_L, KEY_LEFTMETA, 0x100000, 0x8 },
        { 56, XKB_KEY_Shift_L, KEY_LEFTSHIFT, 0x20000, 0x2 },
        { 57, XKB_KEY_Caps_Lock, KEY_CAPSLOCK, 0x10000, 0 },
        { 58, XKB_KEY_Alt_L, KEY_LEFTALT, 0x80000, 0x20 },
        { 59, XKB_KEY_Control_L, KEY_LEFTCTRL, 0x40000, 0x1 },
        { 60, XKB_KEY_Shift_R, KEY_RIGHTSHIFT, 0x20000, 0x4 },
        { 61, XKB_KEY_Alt_R, KEY_RIGHTALT, 0x80000, 0x40 },
        { 62, XKB_KEY_Control_R, KEY_RIGHTCTRL, 0x40000, 0x2000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(Keyboard::keysym(c.key), c.keysym);
        EXPECT_EQ(Keyboard::evdevCode(c.key), c.evdev);
        EXPECT_EQ(Keyboard::modifierFlag(c.key), c.flag);
        EXPECT_EQ(Keyboard::deviceFlagBit(c.key), c.deviceBit);
        EXPECT_TRUE(Keyboard::isModifierKey(c.key));
    }
    EXPECT_EQ(Keyboard::keysym(Platform::Desktop::KeyCode::function), std::nullopt);
    EXPECT_EQ(Keyboard::evdevCode(Platform::Desktop::KeyCode::function), std::nullopt);
    EXPECT_EQ(Keyboard::deviceFlagBit(Platform::Desktop::KeyCode::v), 0u);
    EXPECT_FALSE(Keyboard::isModifierKey(Platform::Desktop::KeyCode::space));
    // Other spellings of the same keys.
    EXPECT_EQ(Keyboard::keyForKeysym(XKB_KEY_V), Platform::Desktop::KeyCode::v);
    EXPECT_EQ(Keyboard::keyForKeysym(XKB_KEY_ISO_Level3_Shift), Platform::Desktop::KeyCode::rightOption);
    EXPECT_EQ(Keyboard::keyForKeysym(XKB_KEY_Meta_L), Platform::Desktop::KeyCode::option);
    EXPECT_EQ(Keyboard::keyForKeysym(XKB_KEY_Hyper_L), std::nullopt);
}

TEST(Keyboard, chordsMayCarryOnlyShiftControlOptionAndCommand)
{
    EXPECT_TRUE(Keyboard::hasOnlySupportedModifiers(0));
    EXPECT_TRUE(Keyboard::hasOnlySupportedModifiers(0x20000 | 0x40000 | 0x80000 | 0x100000));
    EXPECT_TRUE(Keyboard::hasOnlySupportedModifiers(0x80000 | 0x20)); // a per-side bit is fine
    EXPECT_FALSE(Keyboard::hasOnlySupportedModifiers(0x800000)); // Fn
    EXPECT_FALSE(Keyboard::hasOnlySupportedModifiers(0x10000)); // Caps Lock
    EXPECT_FALSE(Keyboard::hasOnlySupportedModifiers(0x80000 | 0x200000));
}

TEST(KeyboardLayout, namesFollowTheLayoutForPrintingKeysOnly)
{
    auto us = KeyboardLayout::fromNames("us");
    auto de = KeyboardLayout::fromNames("de");
    ASSERT_TRUE(us && de) << "xkeyboard-config data missing";
    const std::pair<VirtualKey, const char*> usNames[] = {
        { Platform::Desktop::KeyCode::v, "V" },
        { Platform::Desktop::KeyCode::y, "Y" },
        { Platform::Desktop::KeyCode::z, "Z" },
        { Platform::Desktop::KeyCode::digit1, "1" },
        { Platform::Desktop::KeyCode::space, "Space" },
        { Platform::Desktop::KeyCode::rightCommand, "Right Super" },
        { Platform::Desktop::KeyCode::option, "Left Alt" },
        { Platform::Desktop::KeyCode::f1, "F1" },
        { Platform::Desktop::KeyCode::f20, "F20" },
        { Platform::Desktop::KeyCode::keypad5, "Keypad 5" },
        { Platform::Desktop::KeyCode::function, "Fn" },
    };
    for (const auto& [key, name] : usNames)
        EXPECT_EQ(us->keyName(key), name) << key;
    EXPECT_EQ(de->keyName(Platform::Desktop::KeyCode::y), "Z");
    EXPECT_EQ(de->keyName(Platform::Desktop::KeyCode::z), "Y");
    EXPECT_EQ(de->keyName(Platform::Desktop::KeyCode::semicolon), "Ö");
    EXPECT_EQ(de->keyName(Platform::Desktop::KeyCode::f13), "F13");
    EXPECT_EQ(us->keyName(0xFFFF), "");
    EXPECT_EQ(KeyboardLayout::fromNames("no-such-layout"), nullptr);
}

TEST(KeyboardLayout, readsTheXServersKeymap)
{
    Tavrin::Testing::X11Rig rig;
    if (!rig.ready())
        return;
    auto layout = KeyboardLayout::fromX11(rig.name());
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->keyName(Platform::Desktop::KeyCode::v), "V");
    EXPECT_EQ(layout->keyName(Platform::Desktop::KeyCode::slash), "/");
    EXPECT_EQ(KeyboardLayout::fromX11(":none-such"), nullptr);
}
