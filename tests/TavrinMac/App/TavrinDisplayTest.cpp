// The tavrin executable on a real display: Xvfb with openbox, a private session bus with the
// accessibility bus, the test's PulseAudio, and a tray host's registry kept by the test. The tray item
// registers as "waveform" and its activation opens the popover; without a host the popover's content
// opens in the window "Tavrin"; the welcome window follows the onboarding flag; and Quit or SIGTERM
// during a dictation ends the process in order.
#include "AccessibleTree.h"
#include "AppProcess.h"
#include "DisplayRig.h"
#include "StatusNotifierWatcherRig.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>

using namespace Tavrin::Testing;
namespace fs = std::filesystem;

namespace {

constexpr auto startLimit = std::chrono::seconds(90);
constexpr auto quitLimit = std::chrono::seconds(5);

void expectPreferencesWrittenWhole(const fs::path& folder)
{
    std::ifstream in(folder / "preferences.json");
    const std::string text { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    EXPECT_TRUE(nlohmann::json::parse(text, nullptr, false).is_object()) << text;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename(), "preferences.json") << "a file left behind";
}

} // namespace

TEST(TavrinDisplay, withATrayHostTheItemRegistersAsWaveformAndActivationOpensThePopover)
{
    DisplayRig rig;
    ASSERT_TRUE(rig.ready()) << "the display, window manager or accessibility bus did not start";
    StatusNotifierWatcherRig watcher(rig.sessionBus());
    ASSERT_TRUE(watcher.ok());
    rig.setOnboardingCompleted(true);

    AppProcess app(rig.home.path(), rig.accessibility->env());
    ASSERT_TRUE(rig.pumpUntil([&] { return !watcher.registeredStatusNotifierItems().isEmpty(); }, startLimit))
        << app.errorOutput();
    const QString item = watcher.registeredStatusNotifierItems().first();
    EXPECT_EQ(watcher.itemProperty(item, QStringLiteral("IconName")).toString(), QStringLiteral("waveform"));
    EXPECT_FALSE(AccessibleTree::contains(app.pid(), "Start recording")) << "no popover before a click";

    ASSERT_TRUE(watcher.activate(item, 640, 20));
    EXPECT_TRUE(
        rig.pumpUntil([&] { return AccessibleTree::contains(app.pid(), "Start recording"); }, std::chrono::seconds(20)))
        << AccessibleTree::applications() << AccessibleTree::listing(app.pid()) << app.errorOutput();
    EXPECT_FALSE(AccessibleTree::contains(app.pid(), "Welcome to Tavrin")) << "onboarding was completed";

    ASSERT_TRUE(AccessibleTree::press(app.pid(), "Quit"));
    EXPECT_EQ(app.wait(quitLimit), std::optional(0));
}

TEST(TavrinDisplay, withoutATrayHostThePopoverOpensInTheWindowTavrinBesideTheWelcomeWindow)
{
    DisplayRig rig;
    ASSERT_TRUE(rig.ready()) << "the display, window manager or accessibility bus did not start";
    rig.setOnboardingCompleted(false);

    AppProcess app(rig.home.path(), rig.accessibility->env());
    ASSERT_TRUE(app.waitForOutput("No tray host", startLimit)) << app.errorOutput();
    EXPECT_TRUE(
        rig.pumpUntil([&] { return AccessibleTree::contains(app.pid(), "Start recording"); }, std::chrono::seconds(20)))
        << AccessibleTree::applications() << AccessibleTree::listing(app.pid()) << app.errorOutput();
    const std::vector<std::string> names = AccessibleTree::names(app.pid());
    EXPECT_NE(std::find(names.begin(), names.end(), "Tavrin"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Welcome to Tavrin"), names.end());
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(quitLimit), std::optional(0));
}

// libatspi keeps its first accessibility bus for the life of the test process, so each way of ending
// is its own test (CTest runs each in a process of its own).
void endDuringADictation(bool bySignal)
{
    DisplayRig rig;
    ASSERT_TRUE(rig.ready()) << "the display, window manager or accessibility bus did not start";
    rig.setOnboardingCompleted(true);
    AppProcess app(rig.home.path(), rig.accessibility->env());
    ASSERT_TRUE(app.waitForOutput("No tray host", startLimit)) << app.errorOutput();
    ASSERT_TRUE(
        rig.pumpUntil([&] { return AccessibleTree::press(app.pid(), "Start recording"); }, std::chrono::seconds(20)));
    ASSERT_TRUE(
        rig.pumpUntil([&] { return AccessibleTree::contains(app.pid(), "Stop recording"); }, std::chrono::seconds(20)))
        << "the dictation did not start: " << app.errorOutput();

    if (bySignal)
        app.signal(SIGTERM);
    else
        ASSERT_TRUE(AccessibleTree::press(app.pid(), "Quit"));
    EXPECT_EQ(app.wait(quitLimit), std::optional(0)) << app.errorOutput();
    expectPreferencesWrittenWhole(rig.preferencesFolder());
}

TEST(TavrinDisplay, quitFromThePopoverDuringADictationEndsTheProcessInOrder) { endDuringADictation(false); }

TEST(TavrinDisplay, sigtermDuringADictationEndsTheProcessInOrder) { endDuringADictation(true); }
