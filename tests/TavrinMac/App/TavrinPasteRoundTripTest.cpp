// One dictation through the tavrin executable on a real display: a helper's line edit has the focus,
// right Super is held through XTest while the dictation fixture plays into the test's null sink (whose
// monitor is the default source), and the text arrives in the helper; the tray icon shows the check mark
// and then the waveform again, the store holds the one record, and the floating bar is gone 3 s after
// the dictation was done. The voice-activity model comes from the cache seeded at start-up.
#include "AccessibleTree.h"
#include "AppProcess.h"
#include "DisplayRig.h"
#include "StatusNotifierWatcherRig.h"
#include "X11Desktop.h"

#include "Support/Files.h"
#include "Support/WordDistance.h"
#include "TavrinMac/Library/TranscriptStore.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace Tavrin::Testing;
using Tavrin::Testing::spokenWords;
using Tavrin::Testing::wordDistance;
namespace fs = std::filesystem;

namespace {

const std::string reference = "please call me tomorrow one two three four five good morning everyone";

// What one dictation through a fresh application gave.
struct Outcome {
    std::string received;
    std::vector<std::string> icons;
    bool checkMarkSeen = false;
    std::vector<std::string> savedTexts;
    std::vector<std::string> windowsAfterDismissal;
    std::string errorOutput;
    std::optional<int> exitStatus;
};

// Starts the helper and a fresh tavrin (in a home of its own) on the rig's display, dictates once with
// right Super held, and ends tavrin with SIGTERM. Fatal failures of the rig end the test.
void dictateOnce(DisplayRig& rig, Outcome& outcome)
{
    StatusNotifierWatcherRig watcher(rig.sessionBus());
    ASSERT_TRUE(watcher.ok());
    Tavrin::Testing::TemporaryFolder home;
    fs::create_directories(home.path() / "config/Tavrin");
    std::ofstream(home.path() / "config/Tavrin/preferences.json")
        << nlohmann::json { { "hasCompletedMacOnboarding", true } };

    X11Desktop desk(rig.xvfb.display());
    ASSERT_TRUE(desk.ok());
    // The helper's window is focused by the window manager, so it must run first.
    ASSERT_TRUE(rig.pumpUntil([&] { return desk.windowManagerRuns(); }, std::chrono::seconds(30)));
    const fs::path received = home.path() / "received.txt";
    Tavrin::Testing::TestProcess helper(
        { PASTE_TARGET_HELPER, "line-edit", received.string() }, rig.accessibility->env());
    ASSERT_TRUE(rig.pumpUntil([&] { return desk.activeWindowPid() == helper.pid(); }, std::chrono::seconds(60)))
        << "the helper's window did not become active; active: " << desk.activeWindowPid();

    AppProcess app(home.path(), rig.accessibility->env());
    ASSERT_TRUE(rig.pumpUntil(
        [&] { return app.errorOutput().find("the hotkey is active") != std::string::npos; }, std::chrono::seconds(90)))
        << app.errorOutput();
    ASSERT_TRUE(
        rig.pumpUntil([&] { return !watcher.registeredStatusNotifierItems().isEmpty(); }, std::chrono::seconds(20)));
    const QString item = watcher.registeredStatusNotifierItems().first();
    const auto icon = [&] { return watcher.itemProperty(item, QStringLiteral("IconName")).toString().toStdString(); };
    ASSERT_TRUE(
        rig.pumpUntil([&] { return app.errorOutput().find("Seeded the voice-activity model") != std::string::npos; },
            std::chrono::seconds(30)));

    ASSERT_EQ(desk.activeWindowPid(), helper.pid()) << "the helper lost the focus";
    desk.key("Super_R", true);
    ASSERT_TRUE(rig.pumpUntil([&] { return icon() == "waveform.circle.fill"; }, std::chrono::seconds(20)))
        << "the dictation did not start: " << icon() << app.errorOutput();
    // The recording state comes before the capture stream runs: wait for the stream on the server.
    ASSERT_TRUE(rig.pumpUntil(
        [&] {
            return !rig.pulse.run({ "pactl", "list", "short", "source-outputs" }).output.empty();
        },
        std::chrono::seconds(20)))
        << "no capture stream: " << app.errorOutput();
    const auto played = rig.pulse.run({ "paplay", "--device=testsink", "--latency-msec=200",
        (fs::path(TAVRIN_TEST_DATA_DIR) / "fixtures/speech/dictation-48k-stereo.wav").string() });
    ASSERT_EQ(played.exitCode, 0) << played.output;
    desk.key("Super_R", false);

    // The icon: the check mark after the paste, then the waveform again 1.5 s later.
    std::optional<std::chrono::steady_clock::time_point> doneAt;
    rig.pumpUntil(
        [&] {
            const std::string now = icon();
            if (outcome.icons.empty() || outcome.icons.back() != now)
                outcome.icons.push_back(now);
            if (now == "checkmark.circle.fill" && !doneAt)
                doneAt = std::chrono::steady_clock::now();
            return doneAt && now == "waveform";
        },
        std::chrono::seconds(90));
    outcome.checkMarkSeen = doneAt.has_value();
    outcome.received = Tavrin::Testing::fileText(received);
    for (const TavrinMac::Transcript& transcript :
        TavrinMac::TranscriptStore(home.path() / "data/Tavrin/default.store").allNewestFirst())
        outcome.savedTexts.push_back(transcript.text());
    if (doneAt) {
        // The bar closes 3 s after done (and a 0.3 s fade).
        rig.pumpUntil([&] { return std::chrono::steady_clock::now() > *doneAt + std::chrono::milliseconds(4500); },
            std::chrono::seconds(10));
        outcome.windowsAfterDismissal = AccessibleTree::names(app.pid());
    }
    app.signal(SIGTERM);
    outcome.exitStatus = app.wait(std::chrono::seconds(5));
    outcome.errorOutput = app.errorOutput();
}

} // namespace

// Playing into the null sink on a loaded machine can underrun and garble the audio, so the first of up
// to three dictations (each in a fresh application) that is recognised within one word counts. libatspi
// keeps its first accessibility bus for the life of the test process, so every attempt runs on the same
// display and bus.
TEST(TavrinPasteRoundTrip, aDictationHeldOnRightSuperIsPastedIntoTheFocusedFieldAndSaved)
{
    DisplayRig rig;
    ASSERT_TRUE(rig.ready()) << "no display, window manager or accessibility bus";
    ASSERT_EQ(rig.pulse.run({ "pactl", "set-default-source", "testsink.monitor" }).exitCode, 0);
    Outcome outcome;
    for (int attempt = 0; attempt < 3; ++attempt) {
        outcome = {};
        dictateOnce(rig, outcome);
        if (testing::Test::HasFatalFailure())
            return;
        if (wordDistance(spokenWords(outcome.received), spokenWords(reference)) <= 1)
            break;
    }
    EXPECT_LE(wordDistance(spokenWords(outcome.received), spokenWords(reference)), 1u)
        << "received: " << outcome.received;
    EXPECT_TRUE(outcome.checkMarkSeen) << outcome.errorOutput;
    ASSERT_FALSE(outcome.icons.empty());
    EXPECT_EQ(outcome.icons.back(), "waveform");
    ASSERT_EQ(outcome.savedTexts.size(), 1u);
    // A single-line field gets the paragraphs flattened for the paste; the record keeps them.
    EXPECT_EQ(spokenWords(outcome.savedTexts[0]), spokenWords(outcome.received));
    EXPECT_EQ(outcome.windowsAfterDismissal, std::vector<std::string> { "Tavrin" })
        << "a window of the application is still open";
    EXPECT_EQ(outcome.exitStatus, std::optional(0));
}
