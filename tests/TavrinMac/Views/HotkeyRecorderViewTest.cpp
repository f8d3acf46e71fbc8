#include "TavrinMac/Views/HotkeyRecorderView.h"

#include "Platform/Desktop/Keys/Keyboard.h"
#include "Platform/Desktop/Keys/KeyboardLayout.h"
#include "Platform/Foundation/Preferences.h"
#include "Support/HotkeyTestRig.h"
#include "TavrinMac/Views/ViewsTexts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TavrinMac;
using namespace Tavrin::Testing;
using namespace Platform::Desktop;
using Rejection = GlobalHotkeyService::BindingRejection;

namespace {

// The real hotkey service over the desktop fakes, with a recorder on it.
struct RecorderRig : HotkeyRig {
    std::unique_ptr<KeyboardLayout> layout = KeyboardLayout::fromNames("us");
    std::unique_ptr<HotkeyRecorderView> recorder;
    int accessSettingsOpened = 0;

    HotkeyRecorderView& makeRecorder()
    {
        recorder = std::make_unique<HotkeyRecorderView>(HotkeyRecorderView::Environment {
            *service, preferences, layout.get(), [this] { return granted; }, [this] { ++accessSettingsOpened; } });
        return *recorder;
    }

    // The service is installed: a chord registered or the key observer running.
    bool serviceRunning() const { return !hotKeys.active.empty() || observer.isRunning(); }

    void pressChord(VirtualKey key, ModifierFlags flags) { recorder->capture().keyDown(key, flags); }
    void tapModifier(VirtualKey key)
    {
        const ModifierFlags flag = key == KeyCode::capsLock ? ModifierFlag::capsLock : Keyboard::modifierFlag(key);
        recorder->capture().flagsChanged(key, flag);
        if (key != KeyCode::capsLock)
            recorder->capture().flagsChanged(key, 0);
    }
};

} // namespace

TEST(HotkeyRecorderView, stopsTheServiceWhileListeningThenSavesAndStartsItWithTheAcceptedKey)
{
    RecorderRig rig;
    rig.started();
    HotkeyRecorderView& recorder = rig.makeRecorder();
    EXPECT_EQ(recorder.bindingLabel(), "Right Super");
    EXPECT_EQ(recorder.buttonTitle(), "Change");
    EXPECT_FALSE(recorder.hint());

    recorder.toggleCapture();
    EXPECT_TRUE(recorder.isCapturing());
    EXPECT_TRUE(recorder.capture().isCapturing());
    EXPECT_FALSE(rig.serviceRunning()) << "the hotkey must not fire while it is being recorded";
    EXPECT_EQ(recorder.bindingLabel(), "Press a key…");
    EXPECT_EQ(recorder.buttonTitle(), "Cancel");
    EXPECT_EQ(recorder.hint(), std::string(ViewsTexts::recorderHint));

    // The binding is saved while the service is still stopped, then the service starts with it.
    std::vector<std::string> order;
    auto observation = rig.preferences.observe("hotkeyKeyCode", [&](const std::string&) {
        order.push_back(rig.serviceRunning() ? "saved while running" : "saved while stopped");
    });
    rig.pressChord(KeyCode::k, ModifierFlag::control | ModifierFlag::option);
    order.push_back(rig.serviceRunning() ? "running" : "stopped");
    EXPECT_EQ(order, (std::vector<std::string> { "saved while stopped", "running" }));
    EXPECT_EQ(rig.preferences.string("hotkeyBindingKind"), "chord");
    EXPECT_EQ(rig.preferences.integer("hotkeyKeyCode"), KeyCode::k);
    EXPECT_EQ(rig.preferences.integer("hotkeyModifiers"), std::int64_t(ModifierFlag::control | ModifierFlag::option));
    ASSERT_EQ(rig.hotKeys.active.size(), 1u);
    EXPECT_EQ(rig.hotKeys.active.begin()->second.key, KeyCode::k);
    EXPECT_FALSE(recorder.isCapturing());
    EXPECT_FALSE(recorder.capture().isCapturing());
    EXPECT_FALSE(recorder.rejection());
    EXPECT_EQ(recorder.bindingLabel(), "Ctrl+Alt+K");
}

TEST(HotkeyRecorderView, aRefusedKeyStoresNothingAndKeepsListeningWithTheServiceStopped)
{
    RecorderRig rig;
    rig.started();
    HotkeyRecorderView& recorder = rig.makeRecorder();
    recorder.toggleCapture();
    const int writes = rig.preferences.writeCount();

    const struct {
        const char* name;
        std::function<void()> press;
        Rejection rejection;
        std::string text;
    } refusals[] = {
        { "Super+K", [&] { rig.pressChord(KeyCode::k, ModifierFlag::command); }, Rejection::commandInChord,
            std::string(ViewsTexts::rejectionCommandInChord) },
        { "Fn+A", [&] { rig.pressChord(KeyCode::a, ModifierFlag::function); }, Rejection::fnInChord,
            "Fn can't combine with other keys. Bind Fn alone instead." },
        { "bare A", [&] { rig.pressChord(KeyCode::a, 0); }, Rejection::bareKeyWithoutModifier,
            "A bare key would type into your documents. Add a modifier, or use an F-key." },
        { "Caps Lock", [&] { rig.tapModifier(KeyCode::capsLock); }, Rejection::unsupportedModifier,
            "This key can't be used as a hotkey." },
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        refusal.press();
        EXPECT_EQ(recorder.rejection(), refusal.rejection);
        EXPECT_EQ(recorder.rejectionText(), refusal.text);
        EXPECT_TRUE(recorder.isCapturing());
        EXPECT_TRUE(recorder.capture().isCapturing());
        EXPECT_FALSE(rig.serviceRunning());
        EXPECT_EQ(rig.preferences.writeCount(), writes);
    }

    // After the refusals a chord with a modifier is accepted and stored.
    rig.pressChord(KeyCode::a, ModifierFlag::control);
    EXPECT_FALSE(recorder.rejection());
    EXPECT_FALSE(recorder.isCapturing());
    EXPECT_EQ(rig.preferences.string("hotkeyBindingKind"), "chord");
    EXPECT_EQ(rig.preferences.integer("hotkeyKeyCode"), KeyCode::a);
    EXPECT_EQ(rig.preferences.integer("hotkeyModifiers"), std::int64_t(ModifierFlag::control));
    EXPECT_TRUE(rig.serviceRunning());
}

TEST(HotkeyRecorderView, aSingleKeyNeedsInputAccessAndIsStoredAsAModifierWithIt)
{
    for (const bool granted : { false, true }) {
        SCOPED_TRACE(granted ? "with input access" : "without input access");
        RecorderRig rig;
        rig.granted = granted;
        rig.started();
        HotkeyRecorderView& recorder = rig.makeRecorder();
        recorder.toggleCapture();
        rig.tapModifier(KeyCode::rightCommand);
        if (!granted) {
            EXPECT_EQ(recorder.rejection(), Rejection::modifierNeedsAccessibility);
            EXPECT_EQ(recorder.rejectionText(), std::string(ViewsTexts::rejectionModifierNeedsAccess));
            EXPECT_FALSE(rig.preferences.contains("hotkeyKeyCode"));
            EXPECT_TRUE(recorder.isCapturing());
            continue;
        }
        EXPECT_FALSE(recorder.rejection());
        EXPECT_EQ(rig.preferences.string("hotkeyBindingKind"), "modifier");
        EXPECT_EQ(rig.preferences.integer("hotkeyKeyCode"), 54);
        EXPECT_TRUE(rig.observer.isRunning());
        EXPECT_EQ(recorder.bindingLabel(), "Right Super");
    }
}

TEST(HotkeyRecorderView, escCancelOrLeavingTheScreenRestartsTheServiceWithTheStoredBinding)
{
    const struct {
        const char* name;
        std::function<void(RecorderRig&)> end;
    } endings[] = {
        { "Esc", [](RecorderRig& rig) { rig.pressChord(KeyCode::escape, 0); } },
        { "Cancel", [](RecorderRig& rig) { rig.recorder->toggleCapture(); } },
        { "leaving the screen", [](RecorderRig& rig) { rig.recorder->disappear(); } },
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        RecorderRig rig;
        GlobalHotkeyService::saveBinding(rig.preferences, HotkeyBinding::chord(KeyCode::f5, ModifierFlag::control));
        rig.started();
        HotkeyRecorderView& recorder = rig.makeRecorder();
        recorder.toggleCapture();
        rig.pressChord(KeyCode::k, ModifierFlag::command); // refused: shows a rejection
        const int writes = rig.preferences.writeCount();
        ending.end(rig);
        EXPECT_FALSE(recorder.isCapturing());
        EXPECT_FALSE(recorder.rejection());
        EXPECT_EQ(rig.preferences.writeCount(), writes);
        ASSERT_EQ(rig.hotKeys.active.size(), 1u);
        EXPECT_EQ(rig.hotKeys.active.begin()->second.key, KeyCode::f5);
    }
    // Leaving while not listening does nothing.
    RecorderRig rig;
    rig.started();
    HotkeyRecorderView& recorder = rig.makeRecorder();
    const auto attempts = rig.hotKeys.attempts.size();
    const bool observing = rig.observer.isRunning();
    recorder.disappear();
    EXPECT_EQ(rig.hotKeys.attempts.size(), attempts);
    EXPECT_EQ(rig.observer.isRunning(), observing);
}

TEST(HotkeyRecorderView, appearingRestartsTheServiceOnlyWhenInputAccessChanged)
{
    RecorderRig rig;
    rig.granted = false;
    GlobalHotkeyService& service = rig.started();
    HotkeyRecorderView& recorder = rig.makeRecorder();
    EXPECT_EQ(recorder.accessText(), std::string(ViewsTexts::singleKeyNeedsAccess));
    recorder.openAccessSettings();
    EXPECT_EQ(rig.accessSettingsOpened, 1);

    const auto attempts = rig.hotKeys.attempts.size();
    recorder.appear();
    EXPECT_EQ(rig.hotKeys.attempts.size(), attempts) << "nothing changed, nothing reinstalled";

    rig.granted = true;
    recorder.appear();
    EXPECT_TRUE(service.isAccessibilityTrusted());
    EXPECT_TRUE(rig.observer.isRunning());
    EXPECT_EQ(recorder.bindingLabel(), "Right Super");
    EXPECT_FALSE(recorder.accessText());

    // A stored single key without access: the service falls back and says so.
    GlobalHotkeyService::saveBinding(rig.preferences, HotkeyBinding::modifier(KeyCode::rightOption));
    rig.granted = false;
    recorder.appear();
    EXPECT_TRUE(service.isDegraded());
    EXPECT_EQ(recorder.accessText(), std::string(ViewsTexts::singleKeyPaused));
    EXPECT_EQ(recorder.bindingLabel(), "Alt+Space");
}
