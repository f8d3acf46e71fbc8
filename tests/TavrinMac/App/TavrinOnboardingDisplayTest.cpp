// The first-launch window of a fresh tavrin on a real display: Xvfb with openbox, the accessibility bus
// and the test's PulseAudio (its null sink's monitor is the default source). Assistive-technology
// presses walk it to the live test and record while the dictation fixture plays; the note field gets
// the text, the success line shows, nothing is saved, Continue leads to the closing page and finishing
// closes the window for good: the next start does not show it. On the closing page the login switch,
// over an autostart folder that cannot be written, turns back off without a message.
#include "AccessibleTree.h"
#include "AppProcess.h"
#include "DisplayRig.h"
#include "StatusNotifierWatcherRig.h"

#include "Support/WordDistance.h"
#include "TavrinMac/Library/TranscriptStore.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

using namespace Tavrin::Testing;
using Tavrin::Testing::spokenWords;
using Tavrin::Testing::wordDistance;
namespace fs = std::filesystem;

namespace {

const std::string onboardingReference = "please call me tomorrow one two three four five good morning everyone";

bool pumpFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    return StatusNotifierWatcherRig::pumpUntil(condition, limit);
}

// Presses `name` once it is on screen.
::testing::AssertionResult pressWhenShown(AppProcess& app, const std::string& name)
{
    if (!pumpFor([&] { return AccessibleTree::contains(app.pid(), name); }, std::chrono::seconds(20)))
        return ::testing::AssertionFailure() << "\"" << name << "\" never showed";
    if (!AccessibleTree::press(app.pid(), name))
        return ::testing::AssertionFailure() << "\"" << name << "\" could not be pressed";
    return ::testing::AssertionSuccess();
}

// What the live test of one fresh application gave.
struct LiveTestOutcome {
    std::string note;
    bool copiedShown = false;
};

// Walks a running first-launch window to the live test and dictates the fixture with its button.
void walkAndDictate(DisplayRig& display, AppProcess& app, LiveTestOutcome& outcome)
{
    ASSERT_TRUE(pressWhenShown(app, "Get Started"));
    for (const char* heading : { "Microphone", "Language", "The model", "Two permissions", "The hotkey" }) {
        ASSERT_TRUE(pumpFor([&] { return AccessibleTree::contains(app.pid(), heading); }, std::chrono::seconds(20)))
            << heading;
        ASSERT_TRUE(pressWhenShown(app, "Continue")) << heading;
    }
    ASSERT_TRUE(pressWhenShown(app, "No luck with the key? Click to record"));
    ASSERT_TRUE(pumpFor(
        [&] {
            return !display.pulse.run({ "pactl", "list", "short", "source-outputs" }).output.empty();
        },
        std::chrono::seconds(20)))
        << "no capture stream: " << app.errorOutput();
    const auto played = display.pulse.run({ "paplay", "--device=testsink", "--latency-msec=200",
        (fs::path(TAVRIN_TEST_DATA_DIR) / "fixtures/speech/dictation-48k-stereo.wav").string() });
    ASSERT_EQ(played.exitCode, 0) << played.output;
    ASSERT_TRUE(pressWhenShown(app, "Stop recording"));
    outcome.copiedShown
        = pumpFor([&] { return AccessibleTree::contains(app.pid(), "Copied — the text is in your clipboard."); },
            std::chrono::seconds(90));
    // The note is filled at once or after the 0.4 s paste check.
    pumpFor(
        [&] {
            outcome.note = AccessibleTree::text(app.pid(), "Notes").value_or("");
            return !outcome.note.empty();
        },
        std::chrono::seconds(5));
}

// On the closing page: over an autostart folder that cannot be written (a file stands where it
// belongs) the login switch turns back off and nothing new shows; once the folder can be written the
// same press turns it on and writes the entry.
void loginSwitchFollowsTheDesktop(AppProcess& app, const fs::path& configHome)
{
    const std::string loginSwitch = "Open Tavrin at login";
    ASSERT_TRUE(
        pumpFor([&] { return AccessibleTree::checked(app.pid(), loginSwitch).has_value(); }, std::chrono::seconds(20)));
    EXPECT_EQ(AccessibleTree::checked(app.pid(), loginSwitch), std::optional(false));
    const std::vector<std::string> namesBefore = AccessibleTree::names(app.pid());
    // The application handles the press before the action call returns.
    ASSERT_TRUE(AccessibleTree::press(app.pid(), loginSwitch));
    EXPECT_EQ(AccessibleTree::checked(app.pid(), loginSwitch), std::optional(false)) << "the switch turns back off";
    EXPECT_EQ(AccessibleTree::names(app.pid()), namesBefore) << "no message";

    fs::remove(configHome / "autostart");
    fs::create_directories(configHome / "autostart");
    ASSERT_TRUE(AccessibleTree::press(app.pid(), loginSwitch));
    EXPECT_TRUE(pumpFor([&] { return AccessibleTree::checked(app.pid(), loginSwitch) == std::optional(true); },
        std::chrono::seconds(5)))
        << "a folder that can be written takes the entry";
    EXPECT_TRUE(fs::exists(configHome / "autostart/tavrin.desktop"));
}

} // namespace

// Playing into the null sink on a loaded machine can underrun and garble the audio, so the first of up
// to three live tests (each in a fresh application with fresh folders) that is recognised within one
// word counts. libatspi keeps its first accessibility bus for the life of the test process, so every
// attempt runs on the same display and bus.
TEST(TavrinOnboardingDisplay, aFreshStartWalksToTheLiveTestDictatesWithoutSavingAndFinishingClosesItForGood)
{
    DisplayRig display;
    ASSERT_TRUE(display.ready()) << "no display, window manager or accessibility bus";
    StatusNotifierWatcherRig watcher(display.sessionBus());
    ASSERT_TRUE(watcher.ok());
    ASSERT_EQ(display.pulse.run({ "pactl", "set-default-source", "testsink.monitor" }).exitCode, 0);
    for (int attempt = 0; attempt < 3; ++attempt) {
        Tavrin::Testing::TemporaryFolder home;
        fs::create_directories(home.path() / "config");
        std::ofstream(home.path() / "config/autostart") << "not a folder";
        auto app = std::make_unique<AppProcess>(home.path(), display.accessibility->env());
        ASSERT_TRUE(pumpFor([&] { return app->errorOutput().find("the hotkey is active") != std::string::npos; },
            std::chrono::seconds(90)))
            << app->errorOutput();
        ASSERT_TRUE(pumpFor(
            [&] { return AccessibleTree::contains(app->pid(), "Welcome to Tavrin"); }, std::chrono::seconds(60)))
            << "a fresh start shows the welcome window: " << app->errorOutput() << AccessibleTree::applications();
        LiveTestOutcome outcome;
        walkAndDictate(display, *app, outcome);
        if (testing::Test::HasFatalFailure())
            return;
        const bool recognised = wordDistance(spokenWords(outcome.note), spokenWords(onboardingReference)) <= 1;
        if (!recognised && attempt < 2)
            continue;
        EXPECT_TRUE(recognised) << "note: " << outcome.note << app->errorOutput();
        EXPECT_TRUE(outcome.copiedShown) << app->errorOutput();
        EXPECT_TRUE(TavrinMac::TranscriptStore(home.path() / "data/Tavrin/default.store").allNewestFirst().empty())
            << "the live test is a rehearsal";

        ASSERT_TRUE(pressWhenShown(*app, "Continue")) << "Continue is enabled after the live test";
        loginSwitchFollowsTheDesktop(*app, home.path() / "config");
        if (testing::Test::HasFatalFailure())
            return;
        ASSERT_TRUE(pressWhenShown(*app, "Start Dictating"));
        EXPECT_TRUE(pumpFor(
            [&] { return !AccessibleTree::contains(app->pid(), "Welcome to Tavrin"); }, std::chrono::seconds(20)))
            << "finishing closes the window";
        app->signal(SIGTERM);
        EXPECT_EQ(app->wait(std::chrono::seconds(5)), std::optional<int>(0)) << app->errorOutput();

        AppProcess again(home.path(), display.accessibility->env());
        ASSERT_TRUE(pumpFor([&] { return again.errorOutput().find("the hotkey is active") != std::string::npos; },
            std::chrono::seconds(90)))
            << again.errorOutput();
        ASSERT_TRUE(pumpFor([&] { return AccessibleTree::size(again.pid()) > 0; }, std::chrono::seconds(30)))
            << "the restarted application is on the accessibility bus";
        EXPECT_FALSE(AccessibleTree::contains(again.pid(), "Welcome to Tavrin")) << "a restart does not show it";
        again.signal(SIGTERM);
        again.wait(std::chrono::seconds(5));
        return;
    }
}
