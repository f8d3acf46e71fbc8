// OnboardingStepWidgetsTest.cpp - the steps' widgets in the window: the microphone list with and
// without devices, the login switch over an autostart folder that cannot be written, the permission
// rows and their poll, the model card, the language list and the hotkey's caps.
#include "OnboardingTestRig.h"
#include "Platform/Desktop/Session/AutostartLoginItem.h"
#include "TavrinMac/Capture/MacAudioCaptureService.h"
#include "TavrinMac/Engines/EngineDownloadError.h"
#include "TavrinMac/Onboarding/KeycapLabels.h"
#include "TavrinMac/Onboarding/OnboardingPermissionsStep.h"
#include "TavrinMac/OnboardingQt/KeycapRow.h"
#include "TavrinMac/OnboardingQt/OnboardingFinishPage.h"
#include "TavrinMac/OnboardingQt/OnboardingHotkeyStepWidget.h"
#include "TavrinMac/OnboardingQt/OnboardingLanguageStepWidget.h"
#include "TavrinMac/OnboardingQt/OnboardingLiveTestStepWidget.h"
#include "TavrinMac/OnboardingQt/OnboardingMicrophoneStepWidget.h"
#include "TavrinMac/OnboardingQt/OnboardingModelStepWidget.h"
#include "TavrinMac/OnboardingQt/OnboardingPermissionsStepWidget.h"
#include "TavrinMac/ViewsQt/HotkeyRecorderWidget.h"
#include "TavrinMac/ViewsQt/ShortcutCaptureView.h"
#include "Support/TemporaryFolder.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <fstream>

using namespace TavrinMac;
using namespace Tavrin::Testing;
using Step = MacOnboardingView::Step;

namespace {

// Continues to `step`; a live test on the way is passed by one dictation.
void goTo(OnboardingRig& rig, Step step)
{
    while (rig.window->flow().currentStep() != step) {
        if (rig.window->flow().currentStep() == Step::liveTest && !rig.window->flow().liveTestPassed())
            rig.dictationMoves(RecordingState::done("hello"));
        rig.advance();
    }
}

QStringList rowNames(const QList<QAbstractButton*>& rows)
{
    QStringList names;
    for (QAbstractButton* row : rows)
        names.append(row->accessibleName() + (row->isChecked() ? "*" : ""));
    return names;
}

std::optional<std::string> storedMicrophone(OnboardingRig& rig)
{
    return rig.preferences.string(MacAudioCaptureService::selectedAudioInputUIDKey);
}

QStringList capsOf(OnboardingRig& rig)
{
    QStringList caps;
    for (const std::string& label : keycapLabels(rig.service->effectiveBinding(), rig.layout.get()))
        caps.append(QString::fromStdString(label));
    return caps;
}

} // namespace

TEST(OnboardingMicrophoneStepWidget, withoutAnInputDeviceListsSystemDefaultAloneAndKeepsTheStoredChoice)
{
    OnboardingRig rig;
    rig.audio.setDevices({});
    rig.preferences.setString(MacAudioCaptureService::selectedAudioInputUIDKey, "usb-mic");
    rig.make();
    goTo(rig, Step::microphone);
    auto* microphone = rig.step<OnboardingMicrophoneStepWidget>();
    ASSERT_NE(microphone, nullptr);
    EXPECT_EQ(rowNames(microphone->rows()), QStringList({ "System Default" }));
    EXPECT_EQ(storedMicrophone(rig), "usb-mic") << "an empty listing says nothing about the stored microphone";

    rig.audio.setDevices({ Tavrin::Testing::testMicrophone(1, "usb-mic", "USB Microphone"),
        Tavrin::Testing::testMicrophone(2, "builtin", "Built-in Audio") });
    microphone->refreshButton().click();
    rig.settle();
    EXPECT_EQ(rowNames(microphone->rows()), QStringList({ "System Default", "USB Microphone*", "Built-in Audio" }));
    EXPECT_EQ(microphone->refreshButton().accessibleName(), "Refresh");

    microphone->rows().at(2)->click();
    rig.settle();
    EXPECT_EQ(storedMicrophone(rig), "builtin");
    microphone->rows().at(0)->click();
    rig.settle();
    EXPECT_EQ(storedMicrophone(rig), std::nullopt) << "System Default removes the key";
    EXPECT_EQ(rowNames(microphone->rows()), QStringList({ "System Default*", "USB Microphone", "Built-in Audio" }));
}

TEST(OnboardingFinishPage, aLoginSwitchOverAnAutostartFolderThatCannotBeWrittenTurnsBackOffWithoutAMessage)
{
    // Permission bits do not hold back root, who runs these tests: a file where the folder belongs
    // makes every write into it fail the same way.
    Tavrin::Testing::TemporaryFolder config;
    std::ofstream(config.path() / "autostart") << "not a folder";
    Platform::Desktop::AutostartLoginItem item("/usr/bin/tavrin", config.path());
    OnboardingRig rig;
    rig.loginItem = &item;
    rig.make();
    goTo(rig, Step::finish);
    auto* finish = rig.step<OnboardingFinishPage>();
    ASSERT_NE(finish, nullptr);
    const QStringList labelsBefore = [&] {
        QStringList texts;
        for (QLabel* label : rig.window->findChildren<QLabel*>())
            if (label->isVisible())
                texts.append(label->text());
        return texts;
    }();
    EXPECT_FALSE(finish->loginSwitch().isChecked());

    finish->loginSwitch().click();
    rig.settle();
    EXPECT_FALSE(finish->loginSwitch().isChecked()) << "the switch shows what the desktop now says";
    EXPECT_FALSE(rig.window->flow().launchAtLogin());
    QStringList labelsAfter;
    for (QLabel* label : rig.window->findChildren<QLabel*>())
        if (label->isVisible())
            labelsAfter.append(label->text());
    EXPECT_EQ(labelsAfter, labelsBefore) << "no message";
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QDialog*>(top) && top->isVisible()) << "no dialog";
}

TEST(OnboardingFinishPage, aRegisteredLoginItemStartsTheSwitchOnAndTurningItOffUnregisters)
{
    OnboardingRig rig;
    rig.fakeLoginItem.currentStatus = Platform::Desktop::LoginItem::Status::enabled;
    rig.make();
    goTo(rig, Step::finish);
    auto* finish = rig.step<OnboardingFinishPage>();
    ASSERT_NE(finish, nullptr);
    EXPECT_TRUE(finish->loginSwitch().isChecked());
    finish->loginSwitch().click();
    rig.settle();
    EXPECT_EQ(rig.fakeLoginItem.calls,
        std::vector<Platform::Desktop::FakeLoginItem::Call>(
            { Platform::Desktop::FakeLoginItem::Call::unregisterItem }));
    EXPECT_FALSE(finish->loginSwitch().isChecked());
}

TEST(OnboardingPermissionsStepWidget, showsWhatIsMissingOpensTheSettingsAndNoticesAccessWithinTheNextPoll)
{
    OnboardingRig rig;
    rig.granted = false;
    // An output's monitor is all the audio system offers: no microphone.
    Platform::Audio::AudioInputDevice monitor
        = Tavrin::Testing::testMicrophone(2, "speakers.monitor", "Monitor of Speakers");
    monitor.isMonitor = true;
    rig.audio.setDevices({ monitor });
    rig.make();
    goTo(rig, Step::permissions);
    auto* permissions = rig.step<OnboardingPermissionsStepWidget>();
    ASSERT_NE(permissions, nullptr);
    EXPECT_FALSE(permissions->showsMicrophoneAllowed()) << "no microphone listed";
    EXPECT_FALSE(permissions->showsAccessAllowed());
    EXPECT_TRUE(permissions->showsAccessHints());
    EXPECT_EQ(permissions->allowAccessButton().accessibleName(), "Allow…");
    EXPECT_EQ(permissions->accessSettingsButton().accessibleName(), "Open Settings");

    permissions->microphoneSettingsButton().click();
    permissions->allowAccessButton().click();
    permissions->accessSettingsButton().click();
    EXPECT_EQ(rig.soundSettingsOpened, 1);
    EXPECT_EQ(rig.helpPagesOpened, 1) << "there is no prompt: Allow… opens the help page";
    EXPECT_EQ(rig.accessSettingsOpened, 1);

    EXPECT_FALSE(rig.service->isAccessibilityTrusted());
    rig.granted = true;
    rig.audio.setDevices({ Tavrin::Testing::testMicrophone(1, "usb-mic", "USB Microphone") });
    rig.catalog.loop.advance(std::chrono::seconds(1));
    rig.settle();
    EXPECT_TRUE(permissions->showsMicrophoneAllowed());
    EXPECT_TRUE(permissions->showsAccessAllowed());
    EXPECT_FALSE(permissions->showsAccessHints());
    EXPECT_TRUE(rig.service->isAccessibilityTrusted()) << "the hotkey service was restarted";

    rig.window->primaryButton().click();
    EXPECT_FALSE(permissions->step().isPolling()) << "leaving the step stops the poll";
    rig.settle();
}

TEST(OnboardingModelStepWidget, parakeetsCardGoesFromTheButtonThroughProgressToInstalledAndShowsACancelWithoutTryAgain)
{
    OnboardingRig rig;
    rig.make();
    goTo(rig, Step::model);
    auto* model = rig.step<OnboardingModelStepWidget>();
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->part<QLabel>("title"), nullptr);
    EXPECT_EQ(model->part<QLabel>("title")->text(), "Parakeet");
    EXPECT_TRUE(model->part<QLabel>("note")->isVisible());

    rig.catalog.models->parakeet.failure = std::make_exception_ptr(EngineDownloadError::cancelled());
    model->part<QPushButton>("download")->click();
    rig.settle();
    ASSERT_NE(model->part<QLabel>("error"), nullptr);
    EXPECT_EQ(model->part<QLabel>("error")->text(), "Download cancelled.");
    EXPECT_EQ(model->part<QPushButton>("tryAgain"), nullptr);
    ASSERT_NE(model->part<QPushButton>("download"), nullptr) << "the button is back";

    rig.catalog.models->parakeet.failure = nullptr;
    Platform::Async::OneShot<bool> gate;
    rig.catalog.models->parakeet.gate = gate;
    model->part<QPushButton>("download")->click();
    rig.settle();
    rig.catalog.manager->updateDownloadProgress(EngineID::parakeetTDT, "Downloading", 0.427);
    rig.settle();
    ASSERT_NE(model->part<QProgressBar>("progress"), nullptr);
    EXPECT_EQ(model->part<QLabel>("progressText")->text(), "42%");
    EXPECT_EQ(model->part<QLabel>("error"), nullptr) << "a new download clears the error";
    EXPECT_FALSE(model->part<QLabel>("note")->isVisible());
    gate.complete(true);
    rig.settle();
    ASSERT_NE(model->part<QWidget>("done"), nullptr);
    EXPECT_EQ(model->part<QWidget>("done")->findChildren<QLabel*>().last()->text(), "Installed");
}

TEST(OnboardingLanguageStepWidget, listsTheSystemEnginesLanguagesOnceFetchedAndAClickSelects)
{
    OnboardingRig rig;
    rig.catalog.systemSpeech = true;
    rig.make();
    goTo(rig, Step::language);
    auto* language = rig.step<OnboardingLanguageStepWidget>();
    ASSERT_NE(language, nullptr);
    EXPECT_FALSE(language->showsLoading());
    const QList<QAbstractButton*> rows = language->rows();
    ASSERT_EQ(rows.size(), 3);
    QStringList descriptions;
    for (QAbstractButton* row : rows)
        descriptions.append(row->accessibleDescription());
    EXPECT_TRUE(descriptions.contains("de_DE"));
    for (QAbstractButton* row : rows)
        if (row->accessibleDescription() == "de_DE")
            row->click();
    rig.settle();
    EXPECT_EQ(rig.catalog.manager->selectedLocaleIdentifier(), "de_DE");
    for (QAbstractButton* row : language->rows())
        EXPECT_EQ(row->isChecked(), row->accessibleDescription() == "de_DE");
}

TEST(OnboardingLanguageStepWidget, showsLoadingWhileTheSystemEngineListsNoLanguage)
{
    OnboardingRig rig;
    rig.catalog.systemSpeech = true;
    rig.catalog.systemLocales = {};
    rig.make();
    goTo(rig, Step::language);
    auto* language = rig.step<OnboardingLanguageStepWidget>();
    ASSERT_NE(language, nullptr);
    EXPECT_TRUE(language->showsLoading());
    EXPECT_TRUE(language->rows().isEmpty());
}

TEST(OnboardingHotkeyStepWidget, theCapsFollowTheServicesBindingAndTheRecorderIsShown)
{
    OnboardingRig rig;
    rig.make();
    goTo(rig, Step::hotkey);
    auto* hotkey = rig.step<OnboardingHotkeyStepWidget>();
    ASSERT_NE(hotkey, nullptr);
    EXPECT_EQ(hotkey->keycaps().labels(), capsOf(rig));
    EXPECT_EQ(hotkey->keycaps().labels(), QStringList({ "Right Super" }));
    EXPECT_TRUE(hotkey->recorder().isVisible());
    EXPECT_FALSE(hotkey->recorder().field().isVisible()) << "the binding once, on the caps";
    hotkey->recorder().changeButton().click();
    EXPECT_TRUE(hotkey->recorder().field().isVisible()) << "listening";
    hotkey->recorder().changeButton().click();
    EXPECT_FALSE(hotkey->recorder().field().isVisible());

    // Without input access a single key falls back to the chord; the caps follow at once.
    rig.granted = false;
    rig.service->start();
    rig.settle();
    EXPECT_EQ(hotkey->keycaps().labels(), capsOf(rig));
    EXPECT_EQ(hotkey->keycaps().labels(), QStringList({ "Alt", "Space" }));
}

// The caps on the live test and the closing page show a binding changed while they are on screen.
TEST(KeycapRow, onTheLiveTestAndTheClosingPageFollowsABindingChangedWhileTheyShow)
{
    struct Case {
        Step step;
        KeycapRow& (*caps)(OnboardingRig&);
    };
    const Case cases[] = {
        { Step::liveTest,
            [](OnboardingRig& rig) -> KeycapRow& { return rig.step<OnboardingLiveTestStepWidget>()->keycaps(); } },
        { Step::finish, [](OnboardingRig& rig) -> KeycapRow& { return rig.step<OnboardingFinishPage>()->keycaps(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(MacOnboardingView::rawValue(c.step));
        OnboardingRig rig;
        rig.make();
        goTo(rig, c.step);
        EXPECT_EQ(c.caps(rig).labels(), QStringList({ "Right Super" }));
        // Without input access the single key falls back to the chord.
        rig.granted = false;
        rig.service->start();
        rig.settle();
        EXPECT_EQ(c.caps(rig).labels(), QStringList({ "Alt", "Space" }));
    }
}
