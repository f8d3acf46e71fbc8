// The tavrin executable without a real display (the offscreen platform, a private session bus, the
// test's PulseAudio): bad inputs at start-up, a damaged preferences file, one instance per session, and
// an orderly end on SIGTERM.
#include "AppProcess.h"

#include "Support/Desktop/DBusRig.h"
#include "Support/PulseAudioRig.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>

using namespace Tavrin::Testing;
namespace fs = std::filesystem;
using Tavrin::Testing::TemporaryFolder;

namespace {

constexpr auto startLimit = std::chrono::seconds(60);
constexpr auto quitLimit = std::chrono::seconds(5);
// Two tests wait for this text as the sign that start-up is through; the store test and the second
// start check that it is absent, which shows that they ended before that point.
const char* const upMessage = "No tray host: the popover opens in a window";

// Reads in binary so that a comparison covers the exact bytes. A file that cannot be opened gives
// an empty string, not an error.
std::string contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// What an offscreen start needs: no display, a private bus, the test's sound server.
std::map<std::string, std::string> offscreen(const Tavrin::Testing::DBusRig& bus)
{
    // PULSE_SERVER comes from this process (the PulseAudio rig sets it).
    return { { "QT_QPA_PLATFORM", "offscreen" }, { "DBUS_SESSION_BUS_ADDRESS", bus.address() } };
}

// Files in the preferences folder whose names say they were left half-written.
std::vector<std::string> partialFiles(const fs::path& folder)
{
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Whatever is neither the live file nor a set-aside copy counts:
        // "preferences.json.broken-1" is skipped, while "preferences.json.tmp" would be reported.
        if (name != "preferences.json" && name.find(".broken-") == std::string::npos)
            found.push_back(name);
    }
    return found;
}

} // namespace

TEST(TavrinProcess, withoutAGraphicalSessionItSaysSoAndEndsWithStatusOne)
{
    TemporaryFolder home;
    // Qt picks its platform from these variables, so a QT_QPA_PLATFORM=offscreen left from the
    // test run's own environment would let the start go on without a display.
    AppProcess app(home.path(), {}, { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" });
    ASSERT_TRUE(app.started());
    EXPECT_EQ(app.wait(std::chrono::seconds(20)), std::optional(1));
    // The whole output is compared, so one extra line from Qt or a library fails the test.
    EXPECT_EQ(app.errorOutput(), "Tavrin needs a graphical session.\n") << "and no abort from Qt";
}

TEST(TavrinProcess, aStoreFileThatIsNoDatabaseEndsTheStartAndIsLeftAsItWas)
{
    TemporaryFolder home;
    Tavrin::Testing::DBusRig bus;
    ASSERT_FALSE(bus.address().empty());
    const fs::path store = home.path() / "data/Tavrin/default.store";
    fs::create_directories(store.parent_path());
    const std::string garbage(4096, 'x');
    // The unnamed stream closes at the end of this statement, so all 4096 bytes are in the file
    // before the process starts.
    std::ofstream(store, std::ios::binary) << garbage;

    AppProcess app(home.path(), offscreen(bus));
    ASSERT_TRUE(app.started());
    EXPECT_EQ(app.wait(startLimit), std::optional(1));
    const std::string output = app.errorOutput();
    EXPECT_NE(output.find("Could not create ModelContainer: "), std::string::npos) << output;
    EXPECT_EQ(output.find(upMessage), std::string::npos) << "nothing after the store is made";
    EXPECT_EQ(contents(store), garbage);
}

TEST(TavrinProcess, aDamagedPreferencesFileIsSetAsideAndSigtermEndsTheProcessInOrder)
{
    // Comes before the process, which takes the sound server's address from this environment.
    // Locals are destroyed in reverse order, so the server and the bus also outlive the
    // application.
    Tavrin::Testing::PulseAudioRig pulse;
    TemporaryFolder home;
    Tavrin::Testing::DBusRig bus;
    ASSERT_FALSE(bus.address().empty());
    const fs::path folder = home.path() / "config/Tavrin";
    fs::create_directories(folder);
    std::ofstream(folder / "preferences.json") << "{ not json";

    AppProcess app(home.path(), offscreen(bus));
    // A SIGTERM that arrives before the process handles it kills it by default, and there would be
    // no exit status 0 to check.
    ASSERT_TRUE(app.waitForOutput(upMessage, startLimit)) << app.errorOutput();
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(quitLimit), std::optional(0)) << app.errorOutput();

    bool setAside = false;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        setAside |= entry.path().filename().string().starts_with("preferences.json.broken-");
    EXPECT_TRUE(setAside);
    // Either outcome passes: no new file, or one holding a JSON object. With exceptions off,
    // unreadable text parses to a discarded value, for which is_object() is false, so the check
    // fails without a throw.
    if (fs::exists(folder / "preferences.json")) {
        EXPECT_TRUE(nlohmann::json::parse(contents(folder / "preferences.json"), nullptr, false).is_object());
    }
    EXPECT_EQ(partialFiles(folder), std::vector<std::string> {});
}

TEST(TavrinProcess, aSecondStartHandsOverToTheFirstAndEndsWithStatusZero)
{
    Tavrin::Testing::PulseAudioRig pulse;
    TemporaryFolder home;
    Tavrin::Testing::DBusRig bus;
    ASSERT_FALSE(bus.address().empty());
    AppProcess first(home.path(), offscreen(bus));
    ASSERT_TRUE(first.waitForOutput(upMessage, startLimit)) << first.errorOutput();

    // Same home and same bus as the first, so the two starts share one session.
    AppProcess second(home.path(), offscreen(bus));
    EXPECT_EQ(second.wait(std::chrono::seconds(20)), std::optional(0));
    EXPECT_EQ(second.errorOutput().find(upMessage), std::string::npos) << "the second start made nothing";
    // No status after 200 ms means the process has not ended.
    EXPECT_EQ(first.wait(std::chrono::milliseconds(200)), std::nullopt) << "the first one keeps running";
    // SIGINT here, where the preferences test sends SIGTERM: both must lead to status 0.
    first.signal(SIGINT);
    EXPECT_EQ(first.wait(quitLimit), std::optional(0));
}
