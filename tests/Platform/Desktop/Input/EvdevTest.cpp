#include <gtest/gtest.h>

#include "Platform/Async/ManualLoop.h"
#include "Platform/Desktop/Input/EvdevEventTranslator.h"
#include "Platform/Desktop/Input/EvdevInputObserver.h"
#include "Platform/Desktop/Paste/UinputKeyInjector.h"
#include "Support/TemporaryFolder.h"

#include <linux/input-event-codes.h>

#include <filesystem>
#include <fstream>

using namespace Platform::Desktop;
using Type = InputEvent::Type;

// Live devices are not available to tests (and a virtual keyboard would type into the real
// session), so the kernel side is covered through the translator.
TEST(EvdevEventTranslator, decodesKeysButtonsAndWheelsWithPerSideModifiers)
{
    EvdevEventTranslator translator;
    const ModifierFlags rightSuper = ModifierFlag::command | ModifierFlag::rightCommandDevice;
    struct Case {
        std::uint16_t type, code;
        std::int32_t value;
        std::optional<InputEvent> expected;
    };
    const Case cases[] = {
        { EV_KEY, KEY_RIGHTMETA, 1, InputEvent { Type::flagsChanged, KeyCode::rightCommand, rightSuper } },
        { EV_KEY, KEY_RIGHTMETA, 2, std::nullopt },
        { EV_MSC, MSC_SCAN, 0x70e7, std::nullopt },
        { EV_SYN, SYN_REPORT, 0, std::nullopt },
        { EV_KEY, KEY_C, 1, InputEvent { Type::keyDown, KeyCode::c, rightSuper } },
        { EV_KEY, KEY_C, 2, InputEvent { Type::keyDown, KeyCode::c, rightSuper } },
        { EV_KEY, KEY_C, 0, InputEvent { Type::keyUp, KeyCode::c, rightSuper } },
        { EV_KEY, BTN_LEFT, 1, InputEvent { Type::leftMouseDown, 0, rightSuper } },
        { EV_KEY, BTN_LEFT, 0, std::nullopt },
        { EV_KEY, BTN_RIGHT, 1, InputEvent { Type::rightMouseDown, 0, rightSuper } },
        { EV_KEY, BTN_SIDE, 1, InputEvent { Type::otherMouseDown, 0, rightSuper } },
        { EV_REL, REL_WHEEL, -1, InputEvent { Type::scrollWheel, 0, rightSuper } },
        { EV_REL, REL_WHEEL_HI_RES, -120, std::nullopt },
        { EV_REL, REL_X, 5, std::nullopt },
        { EV_KEY, BTN_TOUCH, 1, std::nullopt },
        { EV_KEY, KEY_RIGHTMETA, 0, InputEvent { Type::flagsChanged, KeyCode::rightCommand, 0 } },
        { EV_KEY, KEY_MUTE, 1, InputEvent { Type::keyDown, InputEvent::unmappedKey, 0 } },
        { EV_KEY, KEY_F20, 1, InputEvent { Type::keyDown, KeyCode::f20, 0 } },
    };
    int row = 0;
    for (const Case& c : cases)
        EXPECT_EQ(translator.translate(c.type, c.code, c.value), c.expected) << "row " << row++;
}

TEST(EvdevInput, withoutReadableKeyboardsNothingStartsOrPosts)
{
    Tavrin::Testing::TemporaryFolder temporary;
    const auto folder = temporary.path();
    std::ofstream(folder / "event0") << "not a device";
    Platform::Async::ManualLoop loop;
    EvdevInputObserver observer(loop, folder.string());
    EXPECT_FALSE(EvdevInputObserver::canReadKeyboards(folder.string()));
    EXPECT_FALSE(observer.start([](const InputEvent&) {}));
    EXPECT_FALSE(observer.isRunning());
    std::filesystem::remove_all(folder);

    EXPECT_FALSE(UinputKeyInjector::canWrite("/nonexistent/uinput"));
    UinputKeyInjector injector("/nonexistent/uinput");
    EXPECT_FALSE(injector.isReady());
    EXPECT_FALSE(injector.postKey(KeyCode::v, KeyDirection::down));
}
