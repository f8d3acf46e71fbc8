// The history pane of the tavrin executable on a real display (Xvfb with openbox, the accessibility
// bus), over a store of dictations on three days written before the start: the headings and rows as
// assistive technology reads them, a row's menu opened by a right click (XTest) whose Copy is chosen by
// keys, a row opened by a real click, Copy read back from the clipboard by this process, and a
// confirmed Delete that returns to the list without the row and removes the record from the store.
#include "AccessibleTree.h"
#include "AppProcess.h"
#include "DisplayRig.h"
#include "X11Desktop.h"

#include "TavrinMac/Library/TranscriptStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>

using namespace Tavrin::Testing;
namespace fs = std::filesystem;

namespace {

constexpr auto startLimit = std::chrono::seconds(90);
constexpr auto stepLimit = std::chrono::seconds(30);

const std::string newest = "Buy bread on the way home.";
// A line break, so a copy that is not the raw text shows.
const std::string copied = "Call the plumber at nine.\nThen the bakery.";
const std::string yesterdays = "Water the plants.";
const std::string older = "Renew the passport.";

// "December 14, 2026" in upper case: the day's heading in en_US, worked out here without ICU.
std::string datedHeading(std::chrono::system_clock::time_point day)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(day);
    std::tm parts {};
    gmtime_r(&seconds, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%B %d, %Y", &parts);
    std::string heading = text;
    // strftime has no unpadded day: "December 04" reads "December 4".
    if (const auto space = heading.find(' '); heading[space + 1] == '0')
        heading.erase(space + 1, 1);
    std::transform(heading.begin(), heading.end(), heading.begin(), [](unsigned char c) { return std::toupper(c); });
    return heading;
}

} // namespace

TEST(TavrinHistoryDisplay, theRowsOfThreeDaysAreReadOpenedCopiedAndDeleted)
{
    DisplayRig rig;
    ASSERT_TRUE(rig.ready()) << "the display, window manager or accessibility bus did not start";
    X11Desktop desk(rig.xvfb.display());
    ASSERT_TRUE(desk.ok()) << "could not connect to the test's Xvfb";
    rig.setOnboardingCompleted(true);

    const auto now = std::chrono::system_clock::now();
    const auto threeDaysAgo = now - std::chrono::hours(72);
    {
        fs::create_directories(rig.storeFile().parent_path());
        TavrinMac::TranscriptStore store(rig.storeFile());
        const std::vector<std::pair<std::string, std::chrono::system_clock::time_point>> records
            = { { older, threeDaysAgo }, { yesterdays, now - std::chrono::hours(24) }, { copied, now },
                  { newest, now } };
        for (const auto& [text, createdAt] : records) {
            TavrinMac::Transcript transcript = TavrinMac::TranscriptStore::makeDictation(text, createdAt, 4.0);
            store.insert(transcript);
        }
        store.save();
    }

    // Days in UTC and texts in en_US, whatever this machine's settings.
    AppProcess app(rig.home.path(),
        [&] {
            auto env = rig.accessibility->env();
            env["TZ"] = "UTC";
            return env;
        }(),
        { "LC_ALL", "LC_MESSAGES", "LANG" });
    const auto tree = [&] { return AccessibleTree::listing(app.pid()) + app.errorOutput(); };
    const auto shows = [&](const std::string& name) { return AccessibleTree::contains(app.pid(), name); };
    ASSERT_TRUE(app.waitForOutput("No tray host", startLimit)) << app.errorOutput();
    ASSERT_TRUE(rig.pumpUntil([&] { return AccessibleTree::press(app.pid(), "History"); }, stepLimit)) << tree();

    // The list as assistive technology reads it: each day's heading, then its rows.
    ASSERT_TRUE(rig.pumpUntil([&] { return shows("TODAY"); }, stepLimit)) << tree();
    const std::vector<std::string> names = AccessibleTree::names(app.pid());
    const auto position = [&](const std::string& name) {
        return std::size_t(std::find(names.begin(), names.end(), name) - names.begin());
    };
    const std::vector<std::string> expected
        = { "TODAY", newest, copied, "YESTERDAY", yesterdays, datedHeading(threeDaysAgo), older };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_LT(position(expected[i]), names.size()) << expected[i] << " missing: " << tree();
        if (i > 0) {
            EXPECT_LT(position(expected[i - 1]), position(expected[i])) << expected[i - 1] << " before " << expected[i];
        }
    }

    // Clicks wait until the window is where the application thinks it is (it centres itself after it
    // was made).
    ASSERT_TRUE(rig.pumpUntil(
        [&] {
            const std::optional<AccessibleTree::Extents> window = AccessibleTree::windowExtents(app.pid(), "TODAY");
            return window && desk.hasWindowAt(app.pid(), { window->x, window->y, window->width, window->height });
        },
        stepLimit));
    std::optional<AccessibleTree::Extents> row;
    // A right click opens the row's menu; its first entry, Copy, chosen by keys, copies that row.
    ASSERT_TRUE(
        rig.pumpUntil([&] { return (row = AccessibleTree::extents(app.pid(), yesterdays)).has_value(); }, stepLimit))
        << tree();
    const int menuX = row->x + row->width / 2;
    const int menuY = row->y + row->height / 2;
    desk.click(menuX, menuY, 3);
    // Menus are pop-ups, which assistive technology does not list: the X server shows where it is.
    const auto menuShown = [&] {
        const std::vector<X11Desktop::Area> popups = desk.popupAreas(app.pid());
        return std::any_of(popups.begin(), popups.end(), [&](const X11Desktop::Area& popup) {
            return popup.x <= menuX + 1 && menuX <= popup.x + popup.width && popup.y <= menuY + 1
                && menuY <= popup.y + popup.height;
        });
    };
    ASSERT_TRUE(rig.pumpUntil(menuShown, stepLimit)) << "no menu at the click";
    desk.tap("Down");
    desk.tap("Return");
    std::optional<std::string> clipboard;
    EXPECT_TRUE(rig.pumpUntil(
        [&] {
            clipboard = desk.clipboardText(std::chrono::seconds(2));
            return clipboard == yesterdays;
        },
        stepLimit))
        << "the clipboard holds: " << clipboard.value_or("<nothing>");
    ASSERT_TRUE(rig.pumpUntil([&] { return desk.popupAreas(app.pid()).empty(); }, stepLimit)) << "the menu stays";

    // A click on a row opens its detail.
    ASSERT_TRUE(
        rig.pumpUntil([&] { return (row = AccessibleTree::extents(app.pid(), copied)).has_value(); }, stepLimit))
        << tree();
    desk.click(row->x + row->width / 2, row->y + row->height / 2);
    ASSERT_TRUE(rig.pumpUntil([&] { return shows("Copy"); }, stepLimit)) << "no detail: " << tree();

    // Copy: the raw text, as another application pastes it.
    ASSERT_TRUE(AccessibleTree::press(app.pid(), "Copy"));
    EXPECT_TRUE(rig.pumpUntil(
        [&] {
            clipboard = desk.clipboardText(std::chrono::seconds(2));
            return clipboard == copied;
        },
        stepLimit))
        << "the clipboard holds: " << clipboard.value_or("<nothing>");

    // Delete asks first; confirmed, the list returns without the row.
    ASSERT_TRUE(AccessibleTree::press(app.pid(), "Delete"));
    ASSERT_TRUE(rig.pumpUntil(
        [&] { return AccessibleTree::pressWithin(app.pid(), "Delete this recording?", "Delete"); }, stepLimit))
        << "no confirmation: " << tree();
    EXPECT_TRUE(rig.pumpUntil([&] { return !shows(copied) && !shows("Copy") && shows(newest); }, stepLimit)) << tree();
    EXPECT_TRUE(shows("TODAY") && shows("YESTERDAY") && shows(older)) << tree();

    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(std::chrono::seconds(10)), std::optional(0)) << app.errorOutput();
    std::vector<std::string> kept;
    for (const TavrinMac::Transcript& transcript : TavrinMac::TranscriptStore(rig.storeFile()).allNewestFirst())
        kept.push_back(transcript.text());
    EXPECT_EQ(kept, (std::vector<std::string> { newest, yesterdays, older }));
}
