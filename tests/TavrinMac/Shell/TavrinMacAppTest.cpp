#include "ShellAppRig.h"

#include "TavrinMac/Shell/ModelContainerError.h"

#include <gtest/gtest.h>

using namespace Tavrin::Testing;
using State = RecordingState;
using Intent = GlobalHotkeyService::Intent;

namespace {

// Marks Whisper and Parakeet as installed with their current models.
void storeInstalledModelEngines(Platform::Foundation::MemoryPreferences& preferences)
{
    preferences.setList("installedEngineIDs",
        { Platform::Foundation::PreferenceValue(std::string("ventriq")),
            Platform::Foundation::PreferenceValue(std::string("parakeetTDT")) });
    Platform::Foundation::PreferenceMap models;
    models.emplace(
        "ventriq", Platform::Foundation::PreferenceValue(*EngineManager::currentModelName(EngineID::ventriq)));
    models.emplace(
        "parakeetTDT", Platform::Foundation::PreferenceValue(*EngineManager::currentModelName(EngineID::parakeetTDT)));
    preferences.setMap("installedEngineModels", models);
}

} // namespace

TEST(TavrinMacApp, makesItsObjectsInOrderAndWiresNothingYet)
{
    ShellAppRig rig;
    TavrinMacApp& app = rig.create(std::make_shared<Tavrin::Testing::ScriptedStreamingEngine>(rig.d.loop));
    EXPECT_EQ(rig.made,
        (std::vector<std::string> { "hotkeyService", "floatingBar", "iconModel", "updaterService", "modelContainer",
            "engineManager", "coordinator" }));
    EXPECT_EQ(app.coordinator()->state(), State::idle());
    EXPECT_FALSE(app.hasCompletedMacOnboarding());
    rig.d.preferences.setFlag(TavrinMacApp::onboardingKey, true);
    EXPECT_TRUE(app.hasCompletedMacOnboarding());

    app.coordinator()->setState(State::recording());
    EXPECT_EQ(app.iconModel()->symbolName(), "waveform") << "no hook before the set-up";
    EXPECT_EQ(rig.panels.made->size(), 0u);
    EXPECT_FALSE(rig.observer.isRunning());
}

TEST(TavrinMacApp, aStoreThatCannotBeOpenedStopsTheStartWithItsError)
{
    ShellAppRig rig;
    rig.storeFailure = "file is not a database";
    try {
        rig.create(std::make_shared<Tavrin::Testing::ScriptedStreamingEngine>(rig.d.loop));
        FAIL() << "the start went on without a store";
    } catch (const ModelContainerError& error) {
        EXPECT_STREQ(error.what(), "Could not create ModelContainer: file is not a database");
    }
    EXPECT_EQ(rig.made.back(), "modelContainer") << "no further object is made";
}

TEST(TavrinMacApp, setUpLoadsTheInstalledEnginesBeforeItWiresTheHooksAndTheHotkey)
{
    ShellAppRig rig;
    storeInstalledModelEngines(rig.d.preferences);
    auto factory = std::make_shared<Tavrin::Testing::TestEngineFactory>(
        rig.d.loop, rig.d.queue, std::make_shared<Tavrin::Testing::FakeVentriqModelStore>());
    // Whisper has no model folder, so its load fails; Parakeet's load waits for the test.
    Platform::Async::OneShot<bool> parakeetGate;
    factory->parakeet.gate = parakeetGate;
    TavrinMacApp& app = rig.create(factory);
    ASSERT_TRUE(app.engineManager()->installedEngines().contains(EngineID::ventriq));

    MenuBarIconLabel label(rig.d.loop, rig.app, rig.opener);
    rig.wire(label);
    EXPECT_TRUE(label.isSetUp());
    EXPECT_EQ(factory->ventriqEnginesMade, 1);
    EXPECT_EQ(factory->parakeetEnginesMade, 1) << "the failed load did not stop the next one";
    EXPECT_FALSE(app.isWired());
    EXPECT_FALSE(rig.observer.isRunning()) << "the hotkey waits for the loads";

    // A dictation started from the popover during the loads reaches neither the icon nor the bar.
    app.coordinator()->setState(State::recording());
    EXPECT_EQ(app.iconModel()->symbolName(), "waveform");
    EXPECT_EQ(rig.panels.made->size(), 0u);
    app.coordinator()->setState(State::idle());

    parakeetGate.complete(true);
    rig.d.pump();
    EXPECT_TRUE(app.isWired());
    EXPECT_TRUE(rig.observer.isRunning()) << "the hotkey started last";
    EXPECT_NE(app.engineManager()->parakeetEngine(), nullptr);
    EXPECT_FALSE(app.engineManager()->installedEngines().contains(EngineID::ventriq));
    EXPECT_EQ(app.updaterService()->checksStarted(), 0) << "no updater on this platform";

    app.coordinator()->setState(State::recording());
    EXPECT_EQ(app.iconModel()->symbolName(), "waveform.circle.fill");
    EXPECT_EQ(rig.panels.made->size(), 1u);
}

TEST(TavrinMacApp, theLabelShownTwiceSetsUpOnceAndRenewsTheOpener)
{
    ShellAppRig rig;
    storeInstalledModelEngines(rig.d.preferences);
    auto factory = std::make_shared<Tavrin::Testing::TestEngineFactory>(
        rig.d.loop, rig.d.queue, std::make_shared<Tavrin::Testing::FakeVentriqModelStore>());
    rig.create(factory);
    MenuBarIconLabel label(rig.d.loop, rig.app, rig.opener);
    EXPECT_FALSE(rig.opener.isSet());
    std::vector<std::pair<int, MainPane>> opened;
    label.appeared([&](MainPane pane) { opened.emplace_back(1, pane); });
    rig.d.pump();
    label.appeared([&](MainPane pane) { opened.emplace_back(2, pane); });
    rig.d.pump();
    EXPECT_EQ(factory->parakeetEnginesMade, 1) << "one set-up";
    EXPECT_TRUE(rig.opener.open(MainPane::models));
    EXPECT_EQ(opened, (std::vector<std::pair<int, MainPane>> { { 2, MainPane::models } }));
}

TEST(TavrinMacApp, everyStateReachesTheIconTheBarAndTheHotkeyMachine)
{
    struct Case {
        State state;
        const char* symbol;
        bool barShown;
        // After this many seconds the bar fades out; none: it stays.
        std::optional<double> dismissAfter;
        bool machineReset;
    };
    const std::vector<Case> cases {
        { State::recording(), "waveform.circle.fill", true, std::nullopt, false },
        { State::processing(), "ellipsis.circle", true, std::nullopt, true },
        { State::done("text"), "waveform", true, 3.0, true },
        { State::error(RecordingError::noAudioInput()), "exclamationmark.triangle", true, 6.0, true },
        { State::idle(), "waveform", false, std::nullopt, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.state));
        ShellAppRig rig;
        TavrinMacApp& app = rig.create(std::make_shared<Tavrin::Testing::ScriptedStreamingEngine>(rig.d.loop));
        MenuBarIconLabel label(rig.d.loop, rig.app, rig.opener);
        rig.wire(label);
        ASSERT_TRUE(app.isWired());
        app.floatingBar()->show(app.coordinator()); // a bar from an earlier state
        rig.pressHotkey();
        ASSERT_FALSE(rig.hotkeyIdle());

        app.coordinator()->setState(c.state);
        EXPECT_EQ(app.iconModel()->symbolName(), c.symbol);
        EXPECT_EQ(rig.hotkeyIdle(), c.machineReset);
        EXPECT_EQ(app.floatingBar()->isFadingOut(), !c.barShown);
        if (c.dismissAfter) {
            rig.d.loop.advance(*c.dismissAfter - 0.01);
            EXPECT_FALSE(app.floatingBar()->isFadingOut());
            rig.d.loop.advance(0.01);
            EXPECT_TRUE(app.floatingBar()->isFadingOut());
        }
        EXPECT_EQ(rig.panels.made->size(), 1u);
        rig.d.coordinator->cancelRecording();
    }
}

TEST(TavrinMacApp, hotkeyIntentsStartStopAndCancelDictations)
{
    ShellAppRig rig;
    auto engine = std::make_shared<Tavrin::Testing::ScriptedStreamingEngine>(rig.d.loop);
    engine->keepOpen = true;
    TavrinMacApp& app = rig.create(engine);
    MacRecordingCoordinator& coordinator = *app.coordinator();
    MenuBarIconLabel label(rig.d.loop, rig.app, rig.opener);
    rig.wire(label);

    app.handleIntent(Intent::stopRecording());
    EXPECT_EQ(coordinator.state(), State::idle()) << "stop while idle does nothing";

    app.handleIntent(Intent::startRecording(rig.d.editor));
    ASSERT_TRUE(rig.d.pumpUntil([&] { return coordinator.audioCaptureService().isRecording(); }));
    EXPECT_EQ(coordinator.state(), State::recording());
    EXPECT_EQ(coordinator.activeTargetApplication(), rig.d.editor);
    EXPECT_EQ(coordinator.activeModelContext(), rig.d.store) << "the store's main context";

    app.handleIntent(Intent::startRecording(std::nullopt));
    rig.d.pump();
    EXPECT_EQ(coordinator.state(), State::processing()) << "a start while recording stops";
    app.handleIntent(Intent::startRecording(std::nullopt));
    rig.d.pump();
    EXPECT_EQ(coordinator.state(), State::processing()) << "a start while processing changes nothing";

    app.handleIntent(Intent::cancelRecording());
    rig.d.pump();
    EXPECT_EQ(coordinator.state(), State::idle());
    EXPECT_EQ(app.iconModel()->symbolName(), "waveform");
}
