// The settings window of the tavrin executable on a real display (Xvfb with openbox, the accessibility
// bus, a tray host's registry kept by the test), driven as a person would: clicks and keys through
// XTest into the 520 x 560 window opened from the popover. Change, then right Super alone stores the
// single key; Ctrl+Alt+K stores a chord; Super+K is refused with its reason and stores nothing; Esc
// ends the capture; the stored chord then starts a dictation. The footer shows the build's version. A
// screenshot of the window goes to <build>/screenshots for a person to look at.
#include "AccessibleTree.h"
#include "AppProcess.h"
#include "DisplayRig.h"
#include "StatusNotifierWatcherRig.h"
#include "X11Desktop.h"

#include "Platform/Desktop/Keys/KeyCodes.h"
#include "TavrinMac/Desktop/DesktopTexts.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace Tavrin::Testing;
namespace fs = std::filesystem;

namespace {

constexpr auto startLimit = std::chrono::seconds(90);
constexpr auto stepLimit = std::chrono::seconds(30);

struct SettingsRig {
    DisplayRig rig;
    std::unique_ptr<X11Desktop> desk;
    std::unique_ptr<StatusNotifierWatcherRig> watcher;
    std::unique_ptr<AppProcess> app;
    QString item;

    // Starts tavrin with onboarding done and waits for its tray item and its hotkey.
    void start()
    {
        ASSERT_TRUE(rig.ready()) << "the display, window manager or accessibility bus did not start";
        desk = std::make_unique<X11Desktop>(rig.xvfb.display());
        ASSERT_TRUE(desk->ok()) << "could not connect to the test's Xvfb";
        watcher = std::make_unique<StatusNotifierWatcherRig>(rig.sessionBus());
        ASSERT_TRUE(watcher->ok());
        rig.setOnboardingCompleted(true);
        app = std::make_unique<AppProcess>(rig.home.path(), rig.accessibility->env());
        // The tray host's registry answers only while the test serves the bus.
        ASSERT_TRUE(rig.pumpUntil(
            [&] {
                return !watcher->registeredStatusNotifierItems().isEmpty()
                    && app->errorOutput().find("the hotkey is active") != std::string::npos;
            },
            startLimit))
            << app->errorOutput();
        item = watcher->registeredStatusNotifierItems().first();
    }

    std::string icon() { return watcher->itemProperty(item, QStringLiteral("IconName")).toString().toStdString(); }
    bool shows(const std::string& name) { return AccessibleTree::contains(app->pid(), name); }
    std::string tree() { return AccessibleTree::listing(app->pid()) + app->errorOutput(); }

    // A real click in the middle of the button, so the window manager makes its window active. The
    // application must first know where the window manager put the window.
    bool clickButton(const std::string& name)
    {
        if (!rig.pumpUntil([&] { return settled(name); }, stepLimit))
            return false;
        std::optional<AccessibleTree::Extents> area;
        if (!rig.pumpUntil([&] { return (area = AccessibleTree::extents(app->pid(), name)).has_value(); }, stepLimit))
            return false;
        desk->click(area->x + area->width / 2, area->y + area->height / 2);
        return true;
    }

    // Whether the window that holds `name` is where the X server has it.
    bool settled(const std::string& name)
    {
        const std::optional<AccessibleTree::Extents> window = AccessibleTree::windowExtents(app->pid(), name);
        return window && desk->hasWindowAt(app->pid(), { window->x, window->y, window->width, window->height });
    }

    // Change, then wait until the recorder listens in the active settings window.
    void beginCapture()
    {
        ASSERT_TRUE(clickButton("Change")) << tree();
        ASSERT_TRUE(rig.pumpUntil([&] { return shows("Cancel"); }, stepLimit)) << "not listening: " << tree();
        ASSERT_TRUE(rig.pumpUntil(
            [&] { return desk->activeWindowPid() == app->pid() && desk->activeWindowTitle() == "Settings"; },
            stepLimit))
            << "the settings window is not active: " << desk->activeWindowTitle();
    }

    // The stored binding once the application wrote `kind`.
    bool waitForStored(const std::string& kind, std::int64_t keyCode)
    {
        return rig.pumpUntil(
            [&] {
                const nlohmann::json stored = rig.preferences();
                return stored.value("hotkeyBindingKind", "") == kind && stored.value("hotkeyKeyCode", -1) == keyCode;
            },
            stepLimit);
    }
};

} // namespace

TEST(TavrinSettingsDisplay, theRecorderStoresWhatTheKeysPressedAndTheStoredChordStartsADictation)
{
    using namespace Platform::Desktop;
    SettingsRig s;
    s.start();
    if (testing::Test::HasFatalFailure())
        return;

    // The popover's Settings opens the settings window.
    ASSERT_TRUE(s.watcher->activate(s.item, 640, 20));
    ASSERT_TRUE(s.rig.pumpUntil([&] { return AccessibleTree::press(s.app->pid(), "Settings"); }, stepLimit))
        << s.tree();
    ASSERT_TRUE(s.rig.pumpUntil([&] { return s.shows("Hotkey"); }, stepLimit)) << s.tree();
    // The footer names the version this build was made as.
    EXPECT_TRUE(s.shows(TAVRIN_SETTINGS_FOOTER)) << s.tree();

    // Right Super alone: a single key, right Command's code.
    s.beginCapture();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    const std::optional<X11Desktop::Area> window = s.desk->activeWindowArea();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->width, 520);
    EXPECT_EQ(window->height, 560);
    s.desk->tap("Super_R");
    EXPECT_TRUE(s.waitForStored("modifier", KeyCode::rightCommand)) << s.rig.preferences().dump() << s.tree();
    EXPECT_TRUE(s.rig.pumpUntil([&] { return s.shows(std::string(TavrinMac::DesktopTexts::rightSuper)); }, stepLimit))
        << s.tree();

    // Ctrl+Alt+K: a chord of K with Control and Option.
    s.beginCapture();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    s.desk->key("Control_L", true);
    s.desk->key("Alt_L", true);
    s.desk->tap("k");
    s.desk->key("Alt_L", false);
    s.desk->key("Control_L", false);
    EXPECT_TRUE(s.waitForStored("chord", KeyCode::k)) << s.rig.preferences().dump() << s.tree();
    EXPECT_EQ(
        s.rig.preferences().value("hotkeyModifiers", 0), std::int64_t(ModifierFlag::control | ModifierFlag::option));
    EXPECT_TRUE(s.rig.pumpUntil([&] { return s.shows("Ctrl+Alt+K"); }, stepLimit)) << s.tree();

    // Super+K: refused with its reason while the recorder keeps listening; Esc then ends the capture.
    s.beginCapture();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    s.desk->key("Super_L", true);
    s.desk->tap("k");
    s.desk->key("Super_L", false);
    EXPECT_TRUE(s.rig.pumpUntil(
        [&] { return s.shows(std::string(TavrinMac::DesktopTexts::rejectionCommandInChord)); }, stepLimit))
        << s.tree();
    EXPECT_TRUE(s.shows("Cancel")) << "still listening";
    if (const std::optional<X11Desktop::Area> shown = s.desk->activeWindowArea()) {
        EXPECT_TRUE(s.desk->saveScreenshot(*shown,
            fs::path(TAVRIN_APP_BINARY).parent_path().parent_path() / "screenshots/settings-window-refused-key.png"));
    }
    s.desk->tap("Escape");
    EXPECT_TRUE(s.rig.pumpUntil([&] { return s.shows("Change") && !s.shows("Cancel"); }, stepLimit)) << s.tree();
    EXPECT_TRUE(s.shows("Ctrl+Alt+K")) << "the chord stays: " << s.tree();

    // The service runs again on the stored chord: pressing it starts a dictation.
    ASSERT_EQ(s.icon(), "waveform");
    s.desk->key("Control_L", true);
    s.desk->key("Alt_L", true);
    s.desk->tap("k");
    s.desk->key("Alt_L", false);
    s.desk->key("Control_L", false);
    EXPECT_TRUE(s.rig.pumpUntil([&] { return s.icon() == "waveform.circle.fill"; }, stepLimit))
        << "no dictation started: " << s.icon() << s.app->errorOutput();

    // Written through on the way out: still the chord, nothing of Super+K.
    s.app->signal(SIGTERM);
    EXPECT_EQ(s.app->wait(std::chrono::seconds(10)), std::optional(0)) << s.app->errorOutput();
    const nlohmann::json stored = s.rig.preferences();
    EXPECT_EQ(stored.value("hotkeyBindingKind", ""), "chord");
    EXPECT_EQ(stored.value("hotkeyKeyCode", -1), KeyCode::k);
    EXPECT_EQ(stored.value("hotkeyModifiers", 0), std::int64_t(ModifierFlag::control | ModifierFlag::option));
}
