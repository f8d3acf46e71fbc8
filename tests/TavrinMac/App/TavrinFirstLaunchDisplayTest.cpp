// The first launch of a fresh tavrin on a real display without a tray host (Xvfb with openbox, the
// accessibility bus, the test's PulseAudio): the first-launch window opens above the popover's window
// and has the activation, and the popover's window stays in sight beside it; the microphone chosen in its microphone
// step shows in the popover window's microphone menu at once; and "Try it for real" sits at the same inset from the
// window's edge as the steps before it.
#include "AccessibleTree.h"
#include "AppProcess.h"
#include "DisplayRig.h"
#include "X11Desktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <sstream>

using namespace Tavrin::Testing;

namespace {

constexpr auto startLimit = std::chrono::seconds(90);
constexpr auto stepLimit = std::chrono::seconds(30);
const std::string welcome = "Welcome to Tavrin";
// The popover's window is titled with the application's name; the record button is only there.
const std::string fallbackTitle = "Tavrin";
const std::string fallbackContent = "Start recording";

// The first microphone the audio system lists (a source that is no output's monitor), by description.
std::string firstMicrophone(const PulseAudioRig& pulse)
{
    std::istringstream lines(pulse.run({ "pactl", "list", "sources" }).output);
    std::string description;
    for (std::string line; std::getline(lines, line);) {
        if (const auto at = line.find("Description: "); at != std::string::npos)
            description = line.substr(at + 13);
        else if (line.find("Monitor of Sink: n/a") != std::string::npos)
            return description;
    }
    return {};
}

bool inside(const AccessibleTree::Extents& inner, const AccessibleTree::Extents& outer)
{
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width
        && inner.y + inner.height <= outer.y + outer.height;
}

// Whether an accessible named `name` shows inside the window that holds `windowContent`.
std::optional<AccessibleTree::Extents> shownWithin(pid_t pid, const std::string& name, const std::string& windowContent)
{
    const std::optional<AccessibleTree::Extents> window = AccessibleTree::windowExtents(pid, windowContent);
    if (!window)
        return std::nullopt;
    for (const AccessibleTree::Extents& found : AccessibleTree::allExtents(pid, name))
        if (inside(found, *window))
            return found;
    return std::nullopt;
}

std::string joined(const std::vector<std::string>& names)
{
    std::string result;
    for (const std::string& name : names)
        result += name + "; ";
    return result;
}

} // namespace

TEST(TavrinFirstLaunchDisplay, withoutATrayTheWelcomeWindowIsOnTopAndTheChosenMicrophoneShowsInThePopoverWindow)
{
    DisplayRig rig;
    ASSERT_TRUE(rig.ready()) << "the display, window manager or accessibility bus did not start";
    X11Desktop desk(rig.xvfb.display());
    ASSERT_TRUE(desk.ok());
    AppProcess app(rig.home.path(), rig.accessibility->env());
    ASSERT_TRUE(app.waitForOutput("No tray host", startLimit)) << app.errorOutput();
    ASSERT_TRUE(
        rig.pumpUntil([&] { return app.errorOutput().find("the hotkey is active") != std::string::npos; }, startLimit))
        << app.errorOutput();

    // Both windows up; once the start has settled, the welcome window is above the popover's window.
    std::vector<std::string> stack;
    ASSERT_TRUE(rig.pumpUntil(
        [&] {
            stack = desk.stackedWindowTitles(app.pid());
            return std::count(stack.begin(), stack.end(), welcome) == 1
                && std::count(stack.begin(), stack.end(), fallbackTitle) == 1;
        },
        startLimit))
        << joined(stack);
    rig.pumpUntil([] { return false; }, std::chrono::seconds(1));
    stack = desk.stackedWindowTitles(app.pid());
    const auto level = [&](const std::string& title) { return std::find(stack.begin(), stack.end(), title); };
    EXPECT_GT(level(welcome), level(fallbackTitle)) << "bottom to top: " << joined(stack);
    EXPECT_EQ(desk.activeWindowTitle(), welcome);
    // And it leaves the popover's window in sight beside it.
    const std::optional<X11Desktop::Area> welcomeArea = desk.windowArea(app.pid(), welcome);
    const std::optional<X11Desktop::Area> fallbackArea = desk.windowArea(app.pid(), fallbackTitle);
    ASSERT_TRUE(welcomeArea && fallbackArea);
    const bool apart = fallbackArea->x >= welcomeArea->x + welcomeArea->width
        || welcomeArea->x >= fallbackArea->x + fallbackArea->width
        || fallbackArea->y >= welcomeArea->y + welcomeArea->height
        || welcomeArea->y >= fallbackArea->y + fallbackArea->height;
    EXPECT_TRUE(apart) << "the popover's window at " << fallbackArea->x << "," << fallbackArea->y << " "
                       << fallbackArea->width << "x" << fallbackArea->height << " lies under the welcome window at "
                       << welcomeArea->x << "," << welcomeArea->y << " " << welcomeArea->width << "x"
                       << welcomeArea->height;

    // The microphone step's choice shows in the popover window's menu, which stayed open.
    const std::string microphone = firstMicrophone(rig.pulse);
    ASSERT_FALSE(microphone.empty()) << "the test's audio system lists an input";
    ASSERT_TRUE(
        rig.pumpUntil([&] { return AccessibleTree::pressWithin(app.pid(), welcome, "Get Started"); }, stepLimit))
        << AccessibleTree::listing(app.pid());
    ASSERT_TRUE(
        rig.pumpUntil([&] { return shownWithin(app.pid(), "System Default", fallbackContent).has_value(); }, stepLimit))
        << "the popover window's menu starts at the default: " << AccessibleTree::listing(app.pid());
    std::map<std::string, int> insets;
    const auto noteInset = [&](const std::string& heading) {
        std::optional<AccessibleTree::Extents> title;
        std::optional<AccessibleTree::Extents> window;
        const bool shown = rig.pumpUntil(
            [&] {
                title = shownWithin(app.pid(), heading, "Continue");
                window = AccessibleTree::windowExtents(app.pid(), "Continue");
                return title && window;
            },
            stepLimit);
        if (shown)
            insets[heading] = title->x - window->x;
        return shown;
    };
    ASSERT_TRUE(noteInset("Microphone")) << AccessibleTree::listing(app.pid());
    // A click on its row, as a person chooses (the row is a toggle to assistive technology).
    std::optional<AccessibleTree::Extents> row;
    ASSERT_TRUE(rig.pumpUntil(
        [&] {
            const std::optional<AccessibleTree::Extents> window = AccessibleTree::windowExtents(app.pid(), "Continue");
            row = shownWithin(app.pid(), microphone, "Continue");
            return row && window
                && desk.hasWindowAt(app.pid(), { window->x, window->y, window->width, window->height });
        },
        stepLimit))
        << microphone << ": " << AccessibleTree::listing(app.pid());
    desk.click(row->x + row->width / 2, row->y + row->height / 2);
    EXPECT_TRUE(
        rig.pumpUntil([&] { return shownWithin(app.pid(), microphone, fallbackContent).has_value(); }, stepLimit))
        << "the popover window's menu shows " << microphone << ": " << AccessibleTree::listing(app.pid());

    // Every step's heading at the same inset, the live test's too.
    for (const std::string heading : { "Language", "The model", "Two permissions", "The hotkey", "Try it for real" }) {
        ASSERT_TRUE(AccessibleTree::pressWithin(app.pid(), welcome, "Continue")) << heading;
        ASSERT_TRUE(noteInset(heading)) << heading << ": " << AccessibleTree::listing(app.pid());
    }
    for (const auto& [heading, inset] : insets)
        EXPECT_EQ(inset, insets["Microphone"]) << heading;

    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(std::chrono::seconds(10)), std::optional(0)) << app.errorOutput();
}
