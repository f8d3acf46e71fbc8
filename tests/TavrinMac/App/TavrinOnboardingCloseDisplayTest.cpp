// TavrinOnboardingCloseDisplayTest.cpp - the first-launch window of a fresh tavrin on a real display
// when things are missing or left undone: with every input gone from the audio system the microphone
// step lists "System Default" alone, and closing the window by the window manager (as its close button
// does) leaves the flow unfinished, so the next start shows the window again, at its welcome page.
#include "AccessibleTree.h"
#include "AppProcess.h"
#include "DisplayRig.h"
#include "StatusNotifierWatcherRig.h"
#include "X11Desktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <sstream>

using namespace Tavrin::Testing;

namespace {

constexpr auto startLimit = std::chrono::seconds(90);
constexpr auto showLimit = std::chrono::seconds(20);
const std::string welcome = "Welcome to Tavrin";

// The descriptions of the microphones the audio system lists (its sources that are no output's
// monitor): the names the microphone step gives its device rows; and those of the monitors.
struct Sources {
    std::vector<std::string> microphones;
    std::vector<std::string> monitors;
};
Sources listedSources(const Tavrin::Testing::PulseAudioRig& pulse)
{
    Sources sources;
    std::istringstream lines(pulse.run({ "pactl", "list", "sources" }).output);
    std::string description;
    for (std::string line; std::getline(lines, line);) {
        const auto value = [&](const std::string& key) -> std::optional<std::string> {
            const auto at = line.find(key);
            return at == std::string::npos ? std::nullopt : std::optional(line.substr(at + key.size()));
        };
        if (auto text = value("Description: "))
            description = *text;
        // Listed after the description in each source's block.
        else if (auto sink = value("Monitor of Sink: "))
            (*sink == "n/a" ? sources.microphones : sources.monitors).push_back(description);
    }
    return sources;
}

// Waits for the application to be up, serving the tray host's bus meanwhile (its registration waits
// on the host).
bool started(DisplayRig& rig, AppProcess& app)
{
    return rig.pumpUntil(
        [&] { return app.errorOutput().find("the hotkey is active") != std::string::npos; }, startLimit);
}

bool listed(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string joined(const std::vector<std::string>& names)
{
    std::string result;
    for (const std::string& name : names)
        result += name + "; ";
    return result;
}

} // namespace

TEST(
    TavrinOnboardingCloseDisplay, withoutAnInputTheMicrophoneStepListsSystemDefaultAloneAndClosingShowsItAgainNextStart)
{
    DisplayRig rig;
    ASSERT_TRUE(rig.ready()) << "the display, window manager or accessibility bus did not start";
    StatusNotifierWatcherRig watcher(rig.sessionBus());
    ASSERT_TRUE(watcher.ok());
    X11Desktop desktop(rig.xvfb.display());
    ASSERT_TRUE(desktop.ok());

    AppProcess app(rig.home.path(), rig.accessibility->env());
    ASSERT_TRUE(started(rig, app)) << app.errorOutput();
    ASSERT_TRUE(rig.pumpUntil([&] { return AccessibleTree::press(app.pid(), "Get Started"); }, startLimit))
        << "a fresh start shows the welcome window: " << app.errorOutput() << AccessibleTree::applications();
    ASSERT_TRUE(rig.pumpUntil([&] { return AccessibleTree::contains(app.pid(), "Microphone"); }, showLimit));

    const Sources sources = listedSources(rig.pulse);
    const std::vector<std::string>& devices = sources.microphones;
    ASSERT_FALSE(devices.empty()) << "the test's audio system lists its inputs";
    ASSERT_FALSE(sources.monitors.empty()) << "and the monitor of its output";
    std::vector<std::string> names;
    ASSERT_TRUE(rig.pumpUntil(
        [&] {
            names = AccessibleTree::namesWithin(app.pid(), welcome);
            return std::all_of(
                devices.begin(), devices.end(), [&](const std::string& device) { return listed(names, device); });
        },
        showLimit))
        << "every input has its row while the audio system lists it";
    for (const std::string& monitor : sources.monitors)
        EXPECT_FALSE(listed(names, monitor)) << "an output's monitor is no microphone: " << monitor;

    // Every input leaves with the modules that made them.
    ASSERT_EQ(rig.pulse.run({ "pactl", "unload-module", "module-null-source" }).exitCode, 0);
    ASSERT_EQ(rig.pulse.run({ "pactl", "unload-module", "module-null-sink" }).exitCode, 0);
    const Sources none = listedSources(rig.pulse);
    ASSERT_TRUE(none.microphones.empty() && none.monitors.empty());
    ASSERT_TRUE(AccessibleTree::pressWithin(app.pid(), welcome, "Refresh"));
    // The rows are rebuilt, so a reading taken meanwhile may hold neither the old rows nor the default's.
    const auto onlyTheDefault = [&] {
        return listed(names, "System Default")
            && std::none_of(
                devices.begin(), devices.end(), [&](const std::string& device) { return listed(names, device); });
    };
    EXPECT_TRUE(rig.pumpUntil(
        [&] {
            names = AccessibleTree::namesWithin(app.pid(), welcome);
            return onlyTheDefault();
        },
        showLimit))
        << "the system default stays and no device row is left: " << joined(names);

    ASSERT_TRUE(desktop.closeWindow(app.pid(), welcome));
    EXPECT_TRUE(rig.pumpUntil([&] { return !AccessibleTree::contains(app.pid(), welcome); }, showLimit))
        << "the window manager's close closes the window";
    EXPECT_GT(AccessibleTree::size(app.pid()), 0u) << "the application stays: " << app.errorOutput();
    app.signal(SIGTERM);
    ASSERT_EQ(app.wait(std::chrono::seconds(5)), std::optional(0)) << app.errorOutput();
    EXPECT_FALSE(rig.preferences().value("hasCompletedMacOnboarding", false)) << rig.preferences().dump();
    EXPECT_FALSE(rig.preferences().contains("selectedAudioInputUID")) << "no microphone was chosen";

    AppProcess again(rig.home.path(), rig.accessibility->env());
    ASSERT_TRUE(started(rig, again)) << again.errorOutput();
    EXPECT_TRUE(rig.pumpUntil([&] { return AccessibleTree::contains(again.pid(), welcome); }, startLimit))
        << "an unfinished flow shows the window at the next start: " << again.errorOutput();
    EXPECT_TRUE(AccessibleTree::contains(again.pid(), "Get Started")) << "starting at the welcome page";
    again.signal(SIGTERM);
    EXPECT_EQ(again.wait(std::chrono::seconds(5)), std::optional(0)) << again.errorOutput();
}
