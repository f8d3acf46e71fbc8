// Whisper installed through the tavrin executable's model catalogue on a real display (Xvfb with openbox,
// the accessibility bus, the test's PulseAudio), from a loopback hub named by TAVRIN_HUB_ENDPOINT
// that serves a repository laid out as the publisher's with the tiny random checkpoint. A first Download
// fails on a missing file and says so with Try Again; Try Again shows the percentage while a file is
// held mid-body, then converts, loads and marks Whisper active. A dictation held on right Super then
// runs on Whisper (random weights: the words are meaningless) and its text is pasted into a helper's
// line edit and saved. Screenshots of the models pane go to <build>/screenshots for a person to look at.
#include "AccessibleTree.h"
#include "AppProcess.h"
#include "DisplayRig.h"
#include "X11Desktop.h"

#include "Support/Files.h"
#include "Support/WhisperCheckpointRepository.h"
#include "Support/WordDistance.h"
#include "TavrinMac/Library/TranscriptStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>

using namespace Tavrin::Testing;
using Tavrin::Testing::LoopbackHub;
using Tavrin::Testing::spokenWords;
namespace fs = std::filesystem;

namespace {

constexpr auto startLimit = std::chrono::seconds(90);
constexpr auto stepLimit = std::chrono::seconds(30);
// The publisher's repository of the variant the application installs.
const std::string publisher = "openai/whisper-large-v3-turbo";
const std::string variant = "openai_whisper-large-v3-v20240930_turbo_632MB";

struct CatalogueRig {
    DisplayRig rig;
    LoopbackHub hub;
    std::unique_ptr<X11Desktop> desk;
    std::unique_ptr<AppProcess> app;

    std::string tree() { return AccessibleTree::listing(app->pid()) + app->errorOutput(); }
    bool shows(const std::string& name) { return AccessibleTree::contains(app->pid(), name); }
    // The first accessible name for which `matches` holds; empty when none does.
    std::string shownName(const std::function<bool(const std::string&)>& matches)
    {
        const std::vector<std::string> names = AccessibleTree::names(app->pid());
        const auto found = std::find_if(names.begin(), names.end(), matches);
        return found == names.end() ? std::string() : *found;
    }

    // Clicks the first button named `name` below the card title `title` (every card has its own), once
    // the window is where the X server has it.
    bool clickBelow(const std::string& title, const std::string& name)
    {
        if (!rig.pumpUntil(
                [&] {
                    const std::optional<AccessibleTree::Extents> window
                        = AccessibleTree::windowExtents(app->pid(), title);
                    return window
                        && desk->hasWindowAt(app->pid(), { window->x, window->y, window->width, window->height });
                },
                stepLimit))
            return false;
        std::optional<AccessibleTree::Extents> target;
        const bool found = rig.pumpUntil(
            [&] {
                const std::optional<AccessibleTree::Extents> heading = AccessibleTree::extents(app->pid(), title);
                if (!heading)
                    return false;
                for (const AccessibleTree::Extents& button : AccessibleTree::allExtents(app->pid(), name)) {
                    if (button.y > heading->y && (!target || button.y < target->y))
                        target = button;
                }
                return target.has_value();
            },
            stepLimit);
        if (!found)
            return false;
        desk->click(target->x + target->width / 2, target->y + target->height / 2);
        return true;
    }

    // Whether an accessible named `name` shows on the line of the card title `title` (the "Active" pill).
    bool onTitleLine(const std::string& title, const std::string& name)
    {
        const std::optional<AccessibleTree::Extents> heading = AccessibleTree::extents(app->pid(), title);
        if (!heading)
            return false;
        const int middle = heading->y + heading->height / 2;
        const std::vector<AccessibleTree::Extents> found = AccessibleTree::allExtents(app->pid(), name);
        return std::any_of(found.begin(), found.end(), [&](const AccessibleTree::Extents& e) {
            return std::abs(e.y + e.height / 2 - middle) <= heading->height && e.x > heading->x;
        });
    }

    void screenshot(const std::string& name)
    {
        if (const std::optional<X11Desktop::Area> shown = desk->activeWindowArea())
            desk->saveScreenshot(
                *shown, fs::path(TAVRIN_APP_BINARY).parent_path().parent_path() / "screenshots" / (name + ".png"));
    }
};

bool isPercentage(const std::string& text)
{
    return text.size() >= 2 && text.size() <= 4 && text.back() == '%'
        && std::all_of(text.begin(), text.end() - 1, [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

TEST(TavrinWhisperInstallDisplay, theCatalogueInstallsWhisperFromTheHubAndADictationPastesItsText)
{
    CatalogueRig s;
    ASSERT_TRUE(s.rig.ready()) << "the display, window manager or accessibility bus did not start";
    ASSERT_EQ(s.rig.pulse.run({ "pactl", "set-default-source", "testsink.monitor" }).exitCode, 0);
    s.desk = std::make_unique<X11Desktop>(s.rig.xvfb.display());
    ASSERT_TRUE(s.desk->ok()) << "could not connect to the test's Xvfb";
    ASSERT_TRUE(s.rig.pumpUntil([&] { return s.desk->windowManagerRuns(); }, stepLimit));
    const std::vector<Tavrin::Testing::ServedFile> files = Tavrin::Testing::whisperCheckpointRepository();
    Tavrin::Testing::serveRepository(s.hub, publisher, files);
    s.hub.setReply(LoopbackHub::filePath(publisher, "generation_config.json"), { 404, "gone", {} });
    s.rig.setOnboardingCompleted(true);

    // Texts in en_US whatever this machine's settings; no tray host, so the popover's window opens.
    auto env = s.rig.accessibility->env();
    env["TAVRIN_HUB_ENDPOINT"] = s.hub.endpoint();
    s.app = std::make_unique<AppProcess>(
        s.rig.home.path(), env, std::vector<std::string> { "LC_ALL", "LC_MESSAGES", "LANG" });
    ASSERT_TRUE(s.rig.pumpUntil(
        [&] {
            const std::string output = s.app->errorOutput();
            return output.find("the hotkey is active") != std::string::npos
                && output.find("Seeded the voice-activity model") != std::string::npos
                && output.find("No tray host") != std::string::npos;
        },
        startLimit))
        << s.app->errorOutput();
    ASSERT_TRUE(s.rig.pumpUntil([&] { return AccessibleTree::press(s.app->pid(), "History"); }, stepLimit)) << s.tree();
    ASSERT_TRUE(s.rig.pumpUntil([&] { return AccessibleTree::press(s.app->pid(), "Models"); }, stepLimit)) << s.tree();
    ASSERT_TRUE(s.rig.pumpUntil([&] { return s.shows("Ventriq") && s.shows("Download"); }, stepLimit)) << s.tree();
    EXPECT_FALSE(s.onTitleLine("Ventriq", "Active")) << "the system engine is active before the install";
    s.screenshot("app-models-before-install");

    // A file the hub does not have: the card says which, and offers Try Again.
    ASSERT_TRUE(s.clickBelow("Ventriq", "Download")) << s.tree();
    const std::string failed = "Download failed: Download of \u201cgeneration_config.json\u201d failed (HTTP 404).";
    ASSERT_TRUE(s.rig.pumpUntil([&] { return s.shows(failed) && s.shows("Try Again"); }, stepLimit)) << s.tree();
    s.screenshot("app-models-download-failed");
    EXPECT_FALSE(fs::exists(s.rig.home.path() / "data/VentriqModels" / variant));

    // Try Again: the weights are held half sent, so the percentage shows; then it converts and loads.
    s.hub.setReply(LoopbackHub::filePath(publisher, "generation_config.json"),
        { 200, Tavrin::Testing::whisperGenerationConfig, {} });
    const auto weights
        = std::find_if(files.begin(), files.end(), [](const auto& f) { return f.relativePath == "model.safetensors"; });
    s.hub.holdFile(publisher, "model.safetensors", weights->content.size() / 2);
    ASSERT_TRUE(s.clickBelow("Ventriq", "Try Again")) << s.tree();
    EXPECT_TRUE(s.rig.pumpUntil([&] { return !s.shows(failed); }, stepLimit)) << "Try Again clears the error";
    std::string percentage;
    EXPECT_TRUE(s.rig.pumpUntil(
        [&] {
            percentage = s.shownName(isPercentage);
            return s.hub.waitUntilHeld(std::chrono::milliseconds(0)) && !percentage.empty() && percentage != "0%";
        },
        stepLimit))
        << percentage << s.tree();
    s.screenshot("app-models-downloading");
    s.hub.release();
    // Preparing… lasts as long as the conversion and the load, which may be too short to see.
    bool preparingSeen = false;
    ASSERT_TRUE(s.rig.pumpUntil(
        [&] {
            if (!preparingSeen && s.shows("Preparing\u2026")) {
                preparingSeen = true;
                s.screenshot("app-models-preparing");
            }
            return s.onTitleLine("Ventriq", "Active") && s.shows("Delete model");
        },
        std::chrono::seconds(120)))
        << s.tree();
    std::cout << "Preparing\u2026 " << (preparingSeen ? "was" : "was not") << " seen\n";
    s.screenshot("app-models-installed");
    EXPECT_TRUE(fs::is_regular_file(s.rig.home.path() / "data/VentriqModels" / variant / "tokenizer.json"));
    EXPECT_FALSE(fs::exists(s.rig.home.path() / "data/VentriqModels" / (variant + ".partial")));
    for (const char* never : { "pytorch_model.bin", "flax_model.msgpack", "tf_model.h5", "onnx/encoder_model.onnx" })
        EXPECT_EQ(s.hub.hits(LoopbackHub::filePath(publisher, never)), 0) << never;

    // A dictation into another application's field, now on Whisper.
    const fs::path received = s.rig.home.path() / "received.txt";
    Tavrin::Testing::TestProcess helper(
        { PASTE_TARGET_HELPER, "line-edit", received.string() }, s.rig.accessibility->env());
    ASSERT_TRUE(s.rig.pumpUntil([&] { return s.desk->activeWindowPid() == helper.pid(); }, std::chrono::seconds(60)))
        << "the helper's window did not become active; active: " << s.desk->activeWindowPid();
    s.desk->key("Super_R", true);
    ASSERT_TRUE(s.rig.pumpUntil(
        [&] {
            return !s.rig.pulse.run({ "pactl", "list", "short", "source-outputs" }).output.empty();
        },
        stepLimit))
        << "no capture stream: " << s.app->errorOutput();
    const auto played = s.rig.pulse.run({ "paplay", "--device=testsink", "--latency-msec=200",
        (fs::path(TAVRIN_TEST_DATA_DIR) / "fixtures/speech/dictation-48k-stereo.wav").string() });
    ASSERT_EQ(played.exitCode, 0) << played.output;
    s.desk->key("Super_R", false);

    std::vector<std::string> saved;
    EXPECT_TRUE(s.rig.pumpUntil(
        [&] {
            saved.clear();
            for (const TavrinMac::Transcript& transcript :
                TavrinMac::TranscriptStore(s.rig.storeFile()).allNewestFirst())
                saved.push_back(transcript.text());
            return !saved.empty() && !Tavrin::Testing::fileText(received).empty();
        },
        std::chrono::seconds(90)))
        << s.app->errorOutput();
    const std::string pasted = Tavrin::Testing::fileText(received);
    ASSERT_EQ(saved.size(), 1u) << s.app->errorOutput();
    // A single-line field gets the paragraphs flattened for the paste; the record keeps them.
    EXPECT_EQ(spokenWords(saved[0]), spokenWords(pasted));
    std::cout << "Whisper's text from random weights: " << pasted.size() << " bytes\n";

    s.app->signal(SIGTERM);
    EXPECT_EQ(s.app->wait(std::chrono::seconds(10)), std::optional(0)) << s.app->errorOutput();
}
