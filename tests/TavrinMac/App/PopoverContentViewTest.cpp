// The tray popover offscreen over a real coordinator on fakes: the record button per state, the
// microphone menu, the window actions and their order, and the status area per state.
#include "AppViewRig.h"

#include "TavrinMac/App/LastTranscriptZoneView.h"
#include "TavrinMac/App/RecordingStatusRow.h"
#include "TavrinMac/Capture/MacAudioCaptureService.h"
#include "TavrinMac/Shell/LastTranscriptZone.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

using namespace Tavrin::Testing;
using Tavrin::Testing::State;
using TavrinMac::RecordingError;

namespace {

void press(QAbstractButton* button)
{
    ASSERT_TRUE(button);
    button->click();
}

} // namespace

TEST(PopoverContentView, recordButtonShowsRecOrTheDotAndDoesNothingWhileProcessing)
{
    AppViewRig rig;
    rig.engine->keepOpen = true; // the result stream stays open, so the stop waits in processing
    PopoverContentView view(rig.popoverEnvironment());
    QAbstractButton* button = view.recordButton();
    EXPECT_EQ(button->text(), "REC");
    EXPECT_EQ(button->accessibleName(), "Start recording");

    press(button);
    ASSERT_TRUE(rig.d.pumpUntil([&] { return rig.d.coordinator->state() == State::recording(); }));
    EXPECT_EQ(button->text(), "") << "a dot, no letters, while recording";
    EXPECT_EQ(button->accessibleName(), "Stop recording");
    EXPECT_TRUE(rig.actions.empty()) << "the popover stays open";

    press(button);
    rig.d.pump();
    ASSERT_EQ(rig.d.coordinator->state(), State::processing());
    EXPECT_EQ(button->text(), "REC");
    EXPECT_EQ(button->accessibleName(), "Start recording");
    press(button);
    rig.d.pump();
    EXPECT_EQ(rig.d.coordinator->state(), State::processing()) << "a press while processing changes nothing";
    EXPECT_TRUE(button->isEnabled());
}

TEST(PopoverContentView, microphoneMenuOffersSystemDefaultThenTheDevicesAndStoresTheChoice)
{
    AppViewRig rig;
    rig.d.backend.setDevices(
        { Platform::Audio::AudioInputDevice { 1, "Built-in", "alsa_input.builtin", 48000, 2, true, false },
            Platform::Audio::AudioInputDevice { 2, "USB Headset", "alsa_input.usb", 48000, 1, false, false } });
    rig.d.preferences.setString(MacAudioCaptureService::selectedAudioInputUIDKey, "alsa_input.usb");
    PopoverContentView view(rig.popoverEnvironment());
    QComboBox* menu = view.microphoneMenu();
    ASSERT_EQ(menu->count(), 3);
    EXPECT_EQ(menu->itemText(0), "System Default");
    EXPECT_EQ(menu->itemData(0).toString(), "default");
    EXPECT_EQ(menu->itemText(2), "USB Headset");
    EXPECT_EQ(menu->currentIndex(), 2) << "the stored microphone is selected";

    emit menu->activated(1);
    EXPECT_EQ(rig.d.preferences.string(MacAudioCaptureService::selectedAudioInputUIDKey),
        std::optional<std::string>("alsa_input.builtin"));
    emit menu->activated(0);
    EXPECT_FALSE(rig.d.preferences.contains(MacAudioCaptureService::selectedAudioInputUIDKey))
        << "the system default removes the choice rather than storing \"default\"";

    // The chosen device is unplugged: opening the popover again falls back to the system default.
    emit menu->activated(2);
    rig.d.backend.setDevices(
        { Platform::Audio::AudioInputDevice { 1, "Built-in", "alsa_input.builtin", 48000, 2, true, false } });
    view.show();
    EXPECT_EQ(menu->count(), 2);
    EXPECT_EQ(menu->currentIndex(), 0);
    EXPECT_FALSE(rig.d.preferences.contains(MacAudioCaptureService::selectedAudioInputUIDKey));
    rig.d.backend.setDevices(
        { Platform::Audio::AudioInputDevice { 1, "Built-in", "alsa_input.builtin", 48000, 2, true, false },
            Platform::Audio::AudioInputDevice { 2, "USB Headset", "alsa_input.usb", 48000, 1, false, false } });
    view.hide();
    view.show();
    EXPECT_EQ(menu->currentIndex(), 0) << "plugging it back in does not bring the old choice back";

    // Each menu takes its row's width (less the symbol), whatever it held when first laid out.
    QApplication::processEvents();
    EXPECT_GE(menu->width(), PopoverContentView::width - 2 * 16 - 24 - 8);
    EXPECT_EQ(view.languageMenu()->width(), menu->width());
}

TEST(PopoverContentView, historyClosesThePopoverFirstAndSettingsOpensOnTheNextLoopTurn)
{
    AppViewRig rig;
    PopoverContentView view(rig.popoverEnvironment());
    press(view.historyButton());
    EXPECT_EQ(rig.actions, (std::vector<std::string> { "dismiss", "open:history" }));

    rig.actions.clear();
    press(view.settingsButton());
    EXPECT_EQ(rig.actions, (std::vector<std::string> { "dismiss" }));
    rig.d.loop.runUntilIdle();
    EXPECT_EQ(rig.actions, (std::vector<std::string> { "dismiss", "activate", "settings" }));

    rig.actions.clear();
    press(view.quitButton());
    EXPECT_EQ(rig.actions, (std::vector<std::string> { "terminate" })) << "no dismissal, no confirmation";
}

TEST(PopoverContentView, statusAreaShowsTheRowForEachState)
{
    AppViewRig rig;
    PopoverContentView view(rig.popoverEnvironment());
    EXPECT_EQ(view.statusWidget(), nullptr) << "idle with an empty store shows nothing";

    TavrinMac::Transcript stored = TranscriptStore::makeDictation("stored words", {}, 1.0);
    rig.d.store->insert(stored);
    rig.d.store->save();
    view.refreshAudioDevices();
    auto* zone = qobject_cast<LastTranscriptZoneView*>(view.statusWidget());
    ASSERT_TRUE(zone) << "idle shows the newest stored dictation";
    EXPECT_EQ(zone->zone()->text(), "stored words");

    rig.d.startDictation();
    auto* row = qobject_cast<RecordingStatusRow*>(view.statusWidget());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->elapsedText(), "00:00");
    rig.d.advance(2.0, 0.5);
    EXPECT_EQ(row->elapsedText(), "00:02") << "the row follows the capture's published duration";

    rig.d.coordinator->setState(State::processing());
    EXPECT_EQ(view.status().kind, PopoverStatus::Kind::transcribingRow);
    ASSERT_TRUE(view.statusWidget());
    EXPECT_TRUE(view.statusWidget()->findChild<QLabel*>());

    rig.d.coordinator->setState(State::done("delivered words"));
    zone = qobject_cast<LastTranscriptZoneView*>(view.statusWidget());
    ASSERT_TRUE(zone);
    EXPECT_EQ(zone->zone()->text(), "delivered words") << "done shows the delivered text, not the stored one";

    struct Case {
        RecordingError error;
        bool catalogueButton;
    };
    for (const Case& c :
        { Case { RecordingError::modelMissing(), true }, Case { RecordingError::noTextRecognized(), false },
            Case { RecordingError::captureFailed("device gone"), false } }) {
        SCOPED_TRACE(c.error.message());
        rig.actions.clear();
        rig.d.coordinator->setState(State::error(c.error));
        ASSERT_TRUE(view.statusWidget());
        auto* message = view.statusWidget()->findChild<QLabel*>("errorMessage");
        ASSERT_TRUE(message);
        EXPECT_EQ(message->text().toStdString(), c.error.message());
        auto* catalogue = view.statusWidget()->findChild<QPushButton*>("openModelCatalog");
        EXPECT_EQ(catalogue != nullptr, c.catalogueButton);
        if (catalogue) {
            EXPECT_EQ(catalogue->text(), "Open Model Catalog");
            catalogue->click();
            EXPECT_EQ(rig.actions, (std::vector<std::string> { "dismiss", "open:models" }));
        }
    }
    rig.d.coordinator->setState(State::idle());
}
