#include "TavrinMac/Shell/PopoverModel.h"

#include "Support/DictationTestRig.h"

#include <gtest/gtest.h>

using namespace TavrinMac;
using Platform::Audio::AudioInputDevice;
using Tavrin::Testing::StreamingDictation;

namespace {

const AudioInputDevice builtIn { 1, "Built-in", "alsa_input.builtin", 48000, 2, true, false };
const AudioInputDevice headset { 2, "Headset", "alsa_input.usb_headset", 48000, 1, false, false };

struct Popover {
    StreamingDictation dictation;
    std::vector<std::string> events;
    std::unique_ptr<PopoverModel> model;

    Popover() { make(); }
    void make()
    {
        model = std::make_unique<PopoverModel>(
            PopoverModel::Environment { dictation.rig.loop, dictation.rig.coordinator, dictation.rig.store,
                dictation.rig.preferences, dictation.rig.backend, [this] { events.push_back("dismiss"); },
                [this](MainPane pane) { events.push_back("open " + std::string(MainPanes::rawValue(pane))); },
                [this] { events.push_back("activate"); }, [this] { events.push_back("settings"); },
                [this] { events.push_back("terminate"); }, [] { return std::string("de_DE"); } });
    }
    Platform::Foundation::Preferences& preferences() { return dictation.rig.preferences; }
};

} // namespace

TEST(PopoverModel, anUnpluggedMicrophoneFallsBackToTheSystemDefaultForGood)
{
    Popover popover;
    popover.dictation.rig.backend.setDevices({ builtIn, headset });
    MacAudioCaptureService::saveSelectedDeviceUID(popover.preferences(), headset.uid);
    popover.make();
    EXPECT_EQ(popover.model->selectedMicTag(), headset.uid);
    EXPECT_EQ(popover.model->microphoneItems(),
        (std::vector<PopoverModel::MenuItem> {
            { "System Default", "default" }, { "Built-in", builtIn.uid }, { "Headset", headset.uid } }));

    popover.dictation.rig.backend.setDevices({ builtIn });
    popover.model->refreshAudioDevices();
    EXPECT_EQ(popover.model->selectedMicTag(), "default");
    EXPECT_FALSE(popover.preferences().contains(MacAudioCaptureService::selectedAudioInputUIDKey));

    popover.dictation.rig.backend.setDevices({ builtIn, headset });
    popover.model->refreshAudioDevices();
    EXPECT_EQ(popover.model->selectedMicTag(), "default") << "plugging it back does not bring the old choice back";
}

// A failed device query (or a moment with no device at all) must not erase the user's choice.
TEST(PopoverModel, anEmptyDeviceListKeepsTheStoredMicrophone)
{
    Popover popover;
    popover.dictation.rig.backend.setDevices({ builtIn, headset });
    MacAudioCaptureService::saveSelectedDeviceUID(popover.preferences(), headset.uid);
    popover.make();
    popover.dictation.rig.backend.setDevices({});
    popover.model->refreshAudioDevices();
    EXPECT_EQ(popover.preferences().string(MacAudioCaptureService::selectedAudioInputUIDKey), headset.uid);
    EXPECT_EQ(popover.model->selectedMicTag(), headset.uid);
    EXPECT_EQ(
        popover.model->microphoneItems(), (std::vector<PopoverModel::MenuItem> { { "System Default", "default" } }));

    popover.dictation.rig.backend.setDevices({ builtIn, headset });
    popover.model->refreshAudioDevices();
    EXPECT_EQ(popover.model->selectedMicTag(), headset.uid) << "back with its devices, the choice holds";
}

TEST(PopoverModel, choosingSystemDefaultRemovesThePreference)
{
    Popover popover;
    popover.model->selectMicrophone(headset.uid);
    EXPECT_EQ(popover.preferences().string(MacAudioCaptureService::selectedAudioInputUIDKey), headset.uid);
    popover.model->selectMicrophone("default");
    EXPECT_FALSE(popover.preferences().contains(MacAudioCaptureService::selectedAudioInputUIDKey));
}

TEST(PopoverModel, theRecordButtonStartsWithoutATargetStopsAndIgnoresProcessing)
{
    Popover popover;
    MacRecordingCoordinator& coordinator = popover.dictation.coordinator;
    EXPECT_EQ(popover.model->selectedLocaleIdentifier(), "de_DE") << "the user's locale by default";
    popover.preferences().setString(PopoverModel::selectedLocaleKey, "en_US");
    EXPECT_EQ(popover.model->recordButtonLabel(), "Start recording");
    popover.model->toggleRecording();
    ASSERT_TRUE(popover.dictation.rig.pumpUntil([&] { return coordinator.audioCaptureService().isRecording(); }));
    EXPECT_EQ(coordinator.activeTargetApplication(), std::nullopt);
    EXPECT_EQ(popover.model->recordButtonLabel(), "Stop recording");
    popover.model->toggleRecording();
    popover.dictation.rig.pump();
    EXPECT_EQ(coordinator.state(), RecordingState::processing());
    popover.model->toggleRecording();
    popover.dictation.rig.pump();
    EXPECT_EQ(coordinator.state(), RecordingState::processing()) << "pressing while processing changes nothing";
    EXPECT_TRUE(popover.events.empty()) << "the popover stays open";
}

TEST(PopoverModel, historyClosesThePopoverFirstAndSettingsOpensOnTheNextTurn)
{
    Popover popover;
    popover.model->dismissAndOpen(MainPane::history);
    EXPECT_EQ(popover.events, (std::vector<std::string> { "dismiss", "open history" }));
    popover.events.clear();
    popover.model->openSettingsWindow();
    EXPECT_EQ(popover.events, (std::vector<std::string> { "dismiss" }));
    popover.dictation.rig.loop.runUntilIdle();
    EXPECT_EQ(popover.events, (std::vector<std::string> { "dismiss", "activate", "settings" }));
    popover.events.clear();
    popover.model->quit();
    EXPECT_EQ(popover.events, (std::vector<std::string> { "terminate" }));
}

TEST(PopoverModel, languagesAreNamedInTheirOwnLanguage)
{
    Popover popover;
    Platform::Async::startTask(popover.dictation.rig.loop, popover.dictation.rig.manager->refreshAppleSpeechLocales());
    popover.dictation.rig.pump();
    const std::vector<PopoverModel::MenuItem> items = popover.model->languageItems();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.front(), (PopoverModel::MenuItem { "English (United States)", "en_US" }));
    EXPECT_EQ(popover.model->selectedLanguageTag(), "en_US");
}
