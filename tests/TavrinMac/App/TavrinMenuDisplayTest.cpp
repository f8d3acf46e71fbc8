// The drop-down menus of the tavrin executable on a real display without a compositor (Xvfb with
// openbox, no tray host): the language and microphone menus of the popover's window and the microphone
// menu of the settings window each open at a click and paint their items, not a black box. Pictures of
// the open menus go to <build>/screenshots for a person to look at.
#include "AccessibleTree.h"
#include "AppProcess.h"
#include "DisplayRig.h"
#include "X11Desktop.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

using namespace Tavrin::Testing;
namespace fs = std::filesystem;

namespace {

constexpr auto startLimit = std::chrono::seconds(90);
constexpr auto stepLimit = std::chrono::seconds(30);
constexpr auto quitLimit = std::chrono::seconds(5);

// The share of the picture's pixels that are black or nearly so.
double blackShare(const QImage& image)
{
    if (image.isNull() || image.width() * image.height() == 0)
        return 1;
    long black = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            black += pixel.red() < 24 && pixel.green() < 24 && pixel.blue() < 24;
        }
    return double(black) / double(image.width() * image.height());
}

struct MenuRig {
    DisplayRig rig;
    std::unique_ptr<X11Desktop> desk;
    std::unique_ptr<AppProcess> app;

    std::string tree() { return AccessibleTree::listing(app->pid()) + app->errorOutput(); }

    std::string where(const std::string& name)
    {
        std::string result;
        if (const auto window = AccessibleTree::windowExtents(app->pid(), name))
            result += "app: " + std::to_string(window->x) + "," + std::to_string(window->y) + " "
                + std::to_string(window->width) + "x" + std::to_string(window->height);
        for (const X11Desktop::Area& area : desk->windowAreas(app->pid()))
            result += " x: " + std::to_string(area.x) + "," + std::to_string(area.y) + " " + std::to_string(area.width)
                + "x" + std::to_string(area.height);
        return result;
    }

    // Whether the window that holds `name` is where the X server has it.
    bool settled(const std::string& name)
    {
        const std::optional<AccessibleTree::Extents> window = AccessibleTree::windowExtents(app->pid(), name);
        return window && desk->hasWindowAt(app->pid(), { window->x, window->y, window->width, window->height });
    }

    // Clicks the menu box, waits for its pop-up, and says how much of the pop-up is black (saving its
    // picture as `picture`); then closes it with Escape.
    double openedMenuBlackShare(const AccessibleTree::Extents& box, const std::string& picture)
    {
        desk->click(box.x + box.width / 2, box.y + box.height / 2);
        std::vector<X11Desktop::Area> popups;
        if (!rig.pumpUntil([&] { return !(popups = desk->popupAreas(app->pid())).empty(); }, stepLimit))
            return -1;
        // Let it paint.
        rig.pumpUntil([] { return false; }, std::chrono::milliseconds(500));
        const fs::path file = fs::path(TAVRIN_APP_BINARY).parent_path().parent_path() / "screenshots" / picture;
        const double share = desk->saveScreenshot(popups.front(), file)
            ? blackShare(QImage(QString::fromStdString(file.string())))
            : 1;
        desk->tap("Escape");
        rig.pumpUntil([&] { return desk->popupAreas(app->pid()).empty(); }, stepLimit);
        return share;
    }
};

} // namespace

TEST(TavrinMenuDisplay, everyDropDownMenuPaintsItsItemsWithoutACompositor)
{
    MenuRig m;
    ASSERT_TRUE(m.rig.ready()) << "the display, window manager or accessibility bus did not start";
    m.desk = std::make_unique<X11Desktop>(m.rig.xvfb.display());
    ASSERT_TRUE(m.desk->ok());
    m.rig.setOnboardingCompleted(true);
    m.app = std::make_unique<AppProcess>(m.rig.home.path(), m.rig.accessibility->env());
    ASSERT_TRUE(m.app->waitForOutput("No tray host", startLimit)) << m.app->errorOutput();
    // The boxes are named by their choice: the language of the test's locale, and the default microphone.
    ASSERT_TRUE(m.rig.pumpUntil([&] { return m.settled("Start recording"); }, stepLimit))
        << m.tree() << m.where("Start recording");

    for (const std::string name : { "English (United States)", "System Default" }) {
        SCOPED_TRACE(name);
        std::optional<AccessibleTree::Extents> box;
        ASSERT_TRUE(m.rig.pumpUntil(
            [&] { return (box = AccessibleTree::extents(m.app->pid(), name)).has_value(); }, stepLimit));
        const double share = m.openedMenuBlackShare(*box, "popover-menu-" + name.substr(0, 6) + ".png");
        ASSERT_GE(share, 0) << "no menu opened";
        EXPECT_LT(share, 0.5) << "the menu is a black box";
    }

    // The settings window's microphone menu: the box of that name inside that window.
    ASSERT_TRUE(AccessibleTree::press(m.app->pid(), "Settings")) << m.tree();
    ASSERT_TRUE(m.rig.pumpUntil([&] { return m.settled("Open Tavrin at login"); }, stepLimit)) << m.tree();
    const std::optional<AccessibleTree::Extents> window
        = AccessibleTree::windowExtents(m.app->pid(), "Open Tavrin at login");
    ASSERT_TRUE(window);
    // The microphone section lies below the fold: the wheel scrolls the column down to it.
    for (int notch = 0; notch < 30; ++notch)
        m.desk->click(window->x + window->width / 2, window->y + window->height / 2, 5);
    m.rig.pumpUntil([] { return false; }, std::chrono::milliseconds(500));
    std::optional<AccessibleTree::Extents> box;
    for (const AccessibleTree::Extents& found : AccessibleTree::allExtents(m.app->pid(), "System Default"))
        if (found.x >= window->x && found.y >= window->y && found.x + found.width <= window->x + window->width
            && found.y + found.height <= window->y + window->height)
            box = found;
    ASSERT_TRUE(box) << m.tree();
    const double share = m.openedMenuBlackShare(*box, "settings-menu-microphone.png");
    ASSERT_GE(share, 0) << "no menu opened";
    EXPECT_LT(share, 0.5) << "the menu is a black box";

    m.app->signal(SIGTERM);
    EXPECT_EQ(m.app->wait(quitLimit), std::optional(0));
}
