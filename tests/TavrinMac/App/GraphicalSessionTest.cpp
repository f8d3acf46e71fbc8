// The Qt platform chosen before start-up: the user's choice, X11 wherever DISPLAY is set, Wayland
// otherwise, and no session at all.
#include "TavrinMac/App/GraphicalSession.h"

#include <gtest/gtest.h>

using namespace TavrinMac;

TEST(GraphicalSession, choosesThePlatformFromTheEnvironment)
{
    struct Case {
        const char* name;
        GraphicalSession::Environment environment;
        std::optional<std::string> platform;
    };
    const Case cases[] = {
        { "nothing", {}, std::nullopt },
        { "empty variables", { "", "", "" }, std::nullopt },
        { "X11", { std::nullopt, ":0", std::nullopt }, "xcb" },
        { "XWayland beside Wayland", { std::nullopt, ":0", "wayland-0" }, "xcb" },
        { "Wayland only", { std::nullopt, std::nullopt, "wayland-0" }, "wayland" },
        { "the user's choice wins", { "wayland", ":0", "wayland-0" }, "wayland" },
        { "offscreen needs no display", { "offscreen", std::nullopt, std::nullopt }, "offscreen" },
        { "a chosen xcb without a display", { "xcb", std::nullopt, "wayland-0" }, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GraphicalSession::platform(c.environment), c.platform);
    }
}
