// PreferencesPaneTest.cpp - the settings pane's widgets: switches, microphone menu, access section,
// login switch, footer, the recorder driven by keys, and the dictionary sheet it opens.
#include "TavrinMac/ViewsQt/PreferencesPane.h"

#include "Platform/Audio/Fakes/FakeAudioCaptureBackend.h"
#include "Platform/Desktop/Fakes/FakeLoginItem.h"
#include "Platform/Desktop/Keys/KeyboardLayout.h"
#include "Support/Desktop/PaneTestRig.h"
#include "Support/TestMicrophone.h"
#include "TavrinMac/Text/ReplacementRule.h"
#include "TavrinMac/Views/HotkeyRecorderView.h"
#include "TavrinMac/Views/MacReplacementRulesView.h"
#include "TavrinMac/Views/PreferencesView.h"
#include "TavrinMac/ViewsQt/DictionarySheet.h"
#include "TavrinMac/ViewsQt/HotkeyRecorderWidget.h"
#include "TavrinMac/ViewsQt/ShortcutCaptureView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

// The hotkey rig's input fake has a member named like Qt's signal keyword.
#undef emit
#include "Support/HotkeyTestRig.h"
#define emit

using namespace TavrinMac;
using namespace Tavrin::Testing;
using Platform::Desktop::FakeLoginItem;
using Platform::Desktop::KeyboardLayout;

namespace {

// XKB keycodes (input codes + 8).
constexpr quint32 scanLeftCtrl = 37, scanLeftAlt = 64, scanLeftSuper = 133, scanRightSuper = 134, scanK = 45,
                  scanEsc = 9;

// Drives the settings pane against fakes: a test sets preferences, devices or flags, calls make(),
// clicks widgets or sends keys, and then reads the fakes back. The bases supply what isn't
// declared here, such as preferences, loop and design. The callbacks built in make() capture this,
// so the rig must stay where it was created until the destructor has taken the pane and its views
// down.
struct SettingsRig : HotkeyRig, DesignRig {
    Platform::Audio::FakeAudioCaptureBackend audio;
    FakeLoginItem loginItem;
    // Read through a callback when the view asks, so a test can change it after make(). It is
    // separate from the base's granted, which the recorder's environment reads.
    bool accessGranted = false;
    // Both the recorder and the preferences view raise this counter, so its value doesn't tell
    // which of them asked for the settings.
    int accessSettingsOpened = 0;
    int accessHelpOpened = 0;
    // The recorder gets this as a raw pointer, so the layout has to outlive it. Being declared
    // earlier, it is destroyed later.
    std::unique_ptr<KeyboardLayout> layout = KeyboardLayout::fromNames("us");
    std::unique_ptr<HotkeyRecorderView> recorder;
    std::shared_ptr<PreferencesView> preferencesView;
    std::unique_ptr<PreferencesPane> pane;

    // Builds from the inside out: recorder, view, then the pane that refers to both. Whatever the
    // pane should find when it opens, such as a stored microphone or a device list, has to be set
    // before this call.
    PreferencesPane& make()
    {
        started();
        // The service is dereferenced here, so it has to exist by now; that is why started() comes
        // first.
        recorder = std::make_unique<HotkeyRecorderView>(HotkeyRecorderView::Environment {
            *service, preferences, layout.get(), [this] { return granted; }, [this] { ++accessSettingsOpened; } });
        // The arguments are positional and several callbacks look alike. The one returning
        // accessGranted answers the access question, the next counts openings of the settings, and
        // the last counts openings of the help page. Swapping the two counters would still
        // compile.
        preferencesView
            = PreferencesView::create({ loop, preferences, audio, loginItem, [this] { return accessGranted; },
                [this] { ++accessSettingsOpened; }, std::nullopt, std::nullopt, [this] { ++accessHelpOpened; } });
        // The pane shares ownership of the view but gets the recorder by reference, so it must be
        // gone before the recorder is reset.
        pane = std::make_unique<PreferencesPane>(preferencesView, *recorder, preferences, design);
        pane->resize(PreferencesPane::windowContentSize);
        pane->show();
        return *pane;
    }
    // Takes things down in reverse order of dependence, while the bases with the loop and
    // preferences are still alive. Plain member destruction would also drop the pane first, but
    // would not run the events and loop work left over in between.
    ~SettingsRig()
    {
        pane.reset();
        // Events still queued after the pane's destruction get their turn while the view and the
        // recorder exist.
        processPendingEvents();
        preferencesView.reset();
        recorder.reset();
        loop.runUntilIdle();
    }

    // Sends the event straight to the recorder's field, so the test doesn't depend on keyboard
    // focus. The native virtual key and modifiers are zero, and the Qt key is zero by default,
    // which leaves the scan code as the one thing that identifies the key. sendEvent delivers
    // before it returns and takes no ownership, so the event can live on the stack.
    void key(QEvent::Type type, quint32 scanCode, int qtKey = 0)
    {
        QKeyEvent event(type, qtKey, Qt::NoModifier, scanCode, 0, 0);
        QApplication::sendEvent(&pane->recorder().field(), &event);
    }
    // Presses in the given order and releases in reverse, as a hand does with a chord: { Ctrl,
    // Alt, K } becomes Ctrl, Alt, K down, then K, Alt, Ctrl up. The modifiers are therefore still
    // held when K goes up.
    void tap(std::initializer_list<quint32> keys)
    {
        for (quint32 code : keys)
            key(QEvent::KeyPress, code);
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
            key(QEvent::KeyRelease, *it);
    }
    // Empty when no binding kind is stored, which compares unequal to any text.
    std::optional<std::string> storedKind() const { return preferences.string("hotkeyBindingKind"); }
};

} // namespace

// The test stores no switch values itself, so the first three checks show what the pane starts
// with. After the clicks the preferences are read with no loop turn in between, so a delayed write
// would fail here.
TEST(PreferencesPane, showsTheStoredSwitchesAndWritesAFlipAtOnce)
{
    SettingsRig rig;
    PreferencesPane& pane = rig.make();
    EXPECT_TRUE(pane.toneSwitch().isChecked());
    EXPECT_TRUE(pane.paragraphsSwitch().isChecked());
    EXPECT_FALSE(pane.liveTextSwitch().isChecked());

    pane.toneSwitch().click();
    pane.liveTextSwitch().click();
    EXPECT_EQ(rig.preferences.flag("keyClickEnabled"), false);
    EXPECT_EQ(rig.preferences.flag("pillLivePreviewEnabled"), true);
    EXPECT_EQ(pane.footerText(), "tavrin 1.0 (1)");
}

TEST(PreferencesPane, theMicrophoneMenuListsDevicesStoresAChoiceAndShowsSystemDefaultForAnUnpluggedOne)
{
    SettingsRig rig;
    // Stored before make(), because the pane has to meet a choice that matches neither of the two
    // devices when it opens.
    rig.preferences.setString("selectedAudioInputUID", "gone");
    rig.audio.setDevices(
        { Tavrin::Testing::testMicrophone(1, "usb-mic"), Tavrin::Testing::testMicrophone(2, "webcam") });
    PreferencesPane& pane = rig.make();
    QComboBox& menu = pane.microphoneMenu();
    // Three entries: the system default at index 0, then the two devices, which puts the webcam at
    // index 2.
    ASSERT_EQ(menu.count(), 3);
    EXPECT_EQ(menu.itemText(0), "System Default");
    EXPECT_EQ(menu.itemText(2), "Mic webcam");
    EXPECT_EQ(menu.currentIndex(), 0);
    EXPECT_FALSE(rig.preferences.string("selectedAudioInputUID")) << "the unplugged choice is forgotten";

    menu.setCurrentIndex(2);
    // QComboBox emits activated for a user's choice and not for setCurrentIndex, so the test emits
    // it by hand. Without this line the menu would show the webcam while nothing was stored.
    Q_EMIT menu.activated(2);
    EXPECT_EQ(rig.preferences.string("selectedAudioInputUID"), "webcam");
    menu.setCurrentIndex(0);
    Q_EMIT menu.activated(0);
    // Choosing the default removes the stored key; it doesn't store the entry's text or an empty
    // string.
    EXPECT_FALSE(rig.preferences.string("selectedAudioInputUID"));
}

TEST(PreferencesPane, theAccessSectionFollowsThePollAndAFailedLoginRegistrationTurnsTheSwitchBack)
{
    SettingsRig rig;
    PreferencesPane& pane = rig.make();
    EXPECT_FALSE(pane.showsAccessGranted());
    // "Allow…" asks for access (the help page on granting it); "Open Settings" opens the settings.
    pane.allowButton().click();
    EXPECT_EQ(rig.accessHelpOpened, 1);
    EXPECT_EQ(rig.accessSettingsOpened, 0);
    pane.openSettingsButton().click();
    EXPECT_EQ(rig.accessHelpOpened, 1);
    EXPECT_EQ(rig.accessSettingsOpened, 1);
    rig.accessGranted = true;
    // Changing the flag alone shows nothing. The view asks again when the loop's manual clock has
    // moved on by one poll interval.
    rig.loop.advance(PreferencesView::pollInterval);
    EXPECT_TRUE(pane.showsAccessGranted());

    // Set before the click, so that turning the switch on runs into the failure. The fake then
    // records a register followed by an unregister, and the switch ends up off.
    rig.loginItem.registerFails = true;
    pane.loginSwitch().click();
    EXPECT_FALSE(pane.loginSwitch().isChecked());
    EXPECT_EQ(rig.loginItem.calls,
        (std::vector<FakeLoginItem::Call> { FakeLoginItem::Call::registerItem, FakeLoginItem::Call::unregisterItem }));

    // The column is taller than the window: a scroll bar says so.
    for (int turn = 0; turn < 3; ++turn)
        QApplication::processEvents();
    // Searches the pane's children by type, so it relies on the settings column's scroll area
    // being the one found. The event turns before it let the layout settle; until then the bar's
    // visibility says little.
    auto* scroll = pane.findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());

    pane.hide();
    EXPECT_FALSE(rig.preferencesView->isPolling()) << "leaving the screen stops the poll";
}

// Runs four recordings on one pane, in an order that matters: the refused and the cancelled key
// are checked against the chord stored before them.
TEST(PreferencesPane, theRecorderStoresASingleKeyAndAChordAndRefusesSuperK)
{
    SettingsRig rig;
    PreferencesPane& pane = rig.make();
    HotkeyRecorderWidget& recorder = pane.recorder();

    recorder.changeButton().click();
    EXPECT_TRUE(rig.recorder->isCapturing());
    EXPECT_EQ(recorder.changeButton().text(), "Cancel");
    rig.tap({ scanRightSuper });
    EXPECT_FALSE(rig.recorder->isCapturing());
    EXPECT_EQ(rig.storedKind(), "modifier");
    // The key arrives with scan code 134 and is stored as 54, so the preference holds a translated
    // key code and not the one the event carried.
    EXPECT_EQ(rig.preferences.integer("hotkeyKeyCode"), 54);
    EXPECT_EQ(recorder.bindingText(), "Right Super");

    // An accepted key ends listening, so the button has to be clicked again before the next
    // recording.
    recorder.changeButton().click();
    rig.tap({ scanLeftCtrl, scanLeftAlt, scanK });
    EXPECT_EQ(rig.storedKind(), "chord");
    EXPECT_EQ(recorder.bindingText(), "Ctrl+Alt+K");

    recorder.changeButton().click();
    // The refusal leaves the stored chord alone and shows a reason, while the capture goes on.
    // That is why Esc can follow without another click on the button.
    rig.tap({ scanLeftSuper, scanK });
    EXPECT_TRUE(rig.recorder->isCapturing()) << "a refused key keeps the recorder listening";
    EXPECT_FALSE(recorder.rejectionShown().isEmpty());
    EXPECT_EQ(rig.storedKind(), "chord") << "nothing stored";
    // Sent without a Qt key, so Esc is recognised by its scan code. Cancelling also clears the
    // reason shown and brings back the text of the stored binding.
    rig.tap({ scanEsc });
    EXPECT_FALSE(rig.recorder->isCapturing());
    EXPECT_EQ(recorder.bindingText(), "Ctrl+Alt+K");
    EXPECT_TRUE(recorder.rejectionShown().isEmpty());
}

TEST(PreferencesPane, theDictionaryButtonOpensTheSheetWithoutBlockingAndClosingItLowersTheFlag)
{
    SettingsRig rig;
    // Saved before the pane is built, so the sheet opens with one row.
    ReplacementRule::saveAll(
        rig.preferences, { ReplacementRule { Platform::Foundation::Uuid::random(), "cafe", "Café" } });
    PreferencesPane& pane = rig.make();
    // A sheet run modally with its own event loop would keep click() from returning, and the
    // checks below would never be reached.
    pane.dictionaryButton().click();
    DictionarySheet* sheet = pane.dictionarySheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(rig.preferencesView->showDictionary());
    ASSERT_EQ(sheet->rowButtons().size(), 1);

    // After accept() and the event turn the pane no longer offers the sheet, so the local pointer
    // must not be used from here on.
    sheet->accept();
    processPendingEvents();
    EXPECT_FALSE(rig.preferencesView->showDictionary());
    EXPECT_EQ(pane.dictionarySheet(), nullptr);
}

// One sheet goes through a whole series of edits, and later steps build on the terms saved
// earlier. The form's widgets are fetched anew each time, since the form goes away after a save or
// a cancel.
TEST(DictionarySheet, addsEditsAndDeletesTermsThroughItsFormKeepingTheFieldsOnAnError)
{
    DesignRig rig;
    Platform::Foundation::MemoryPreferences preferences;
    DictionarySheet sheet(preferences, rig.design);
    sheet.open();
    EXPECT_TRUE(sheet.showsEmptyText());

    // setText doesn't emit textEdited, which QLineEdit keeps for typing, so the signal is sent by
    // hand after each text. The ASSERT leaves just this lambda when there is no form; the test
    // itself goes on.
    const auto type = [&](const QString& spoken, const QString& written) {
        ASSERT_NE(sheet.form(), nullptr);
        sheet.spokenField()->setText(spoken);
        Q_EMIT sheet.spokenField()->textEdited(spoken);
        sheet.writtenField()->setText(written);
        Q_EMIT sheet.writtenField()->textEdited(written);
        sheet.saveButton()->click();
    };

    sheet.addButton().click();
    type("  cafe ", "");
    EXPECT_EQ(sheet.formErrorShown(), "Enter both a term and a replacement, without line breaks.");
    EXPECT_EQ(sheet.spokenField()->text(), "  cafe ") << "the fields keep what was typed";
    // Outer spaces are trimmed on saving: "  cafe " is stored as "cafe" and " Café " as "Café", as
    // the checks on the stored rules show.
    type("  cafe ", " Café ");
    processPendingEvents();
    EXPECT_EQ(sheet.form(), nullptr);
    sheet.addButton().click();
    // Differs from the stored "cafe" in case alone and is still refused as a duplicate.
    type("CAFE", "x");
    EXPECT_EQ(sheet.formErrorShown(), "This term is already in your dictionary.");
    sheet.cancelButton()->click();
    processPendingEvents();
    sheet.addButton().click();
    type("tavrin", "Tavrin");
    processPendingEvents();

    std::vector<ReplacementRule> stored = ReplacementRule::loadAll(preferences);
    // Two, not three: the refused "CAFE" left nothing behind when its form was cancelled.
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].spoken, "cafe");
    EXPECT_EQ(stored[0].written, "Café");
    EXPECT_FALSE(sheet.showsEmptyText());

    ASSERT_EQ(sheet.rowButtons().size(), 2);
    // Add and delete are drawn symbols, not glyphs a desktop's fonts may lack.
    for (const QPushButton* button : { &sheet.addButton(), sheet.deleteButtons()[0] }) {
        EXPECT_FALSE(button->icon().isNull()) << button->accessibleName().toStdString();
        EXPECT_TRUE(button->text().isEmpty()) << button->text().toStdString();
    }
    sheet.rowButtons()[0]->click();
    EXPECT_EQ(sheet.spokenField()->text(), "cafe");
    // Saving a row under its own unchanged term is not taken for a duplicate; the edit replaces
    // "Café" with "Caffè".
    type("cafe", "Caffè");
    processPendingEvents();
    // Index 1 is the second row, "tavrin", so the edited "cafe" rule is the one left.
    sheet.deleteButtons()[1]->click();
    processPendingEvents();
    stored = ReplacementRule::loadAll(preferences);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].written, "Caffè");
    EXPECT_EQ(sheet.rowButtons().size(), 1);
    EXPECT_EQ(sheet.editor().showForm(), false) << "the trash button does not open the row's form";
}
