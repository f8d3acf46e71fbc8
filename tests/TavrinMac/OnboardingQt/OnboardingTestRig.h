// OnboardingTestRig.h - the first-launch window on Qt's offscreen platform over the real engine
// manager (scripted engines), a hotkey service over fakes, a scripted dictation session and recorded
// desktop actions.
//
// The engine manager's loop is the window's loop; the hotkey service runs on its own. Main thread.
#pragma once

#include "Platform/Audio/FakeAudioCaptureBackend.h"
#include "Platform/Desktop/Fakes/FakeLoginItem.h"
#include "Platform/Desktop/Keys/KeyboardLayout.h"
#include "Support/TestMicrophone.h"
#include "TavrinMac/Dictation/MacRecordingCoordinator.h"
#include "TavrinMac/OnboardingQt/MacOnboardingWindow.h"
#include "TavrinMac/ShellQt/ChangeRelay.h"
#include "TavrinMac/Views/CatalogTestSupport.h"
#include "TavrinMac/ViewsQt/PaneTestRig.h"

// The hotkey rig's input fake has a member named like Qt's signal keyword.
#undef emit
#include "TavrinMac/Desktop/HotkeyTestRig.h"
#define emit

#include <QPushButton>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TavrinMac::Testing {

struct OnboardingRig : HotkeyRig, DesignRig {
    CatalogRig catalog;
    Platform::Audio::FakeAudioCaptureBackend audio;
    Platform::Desktop::FakeLoginItem fakeLoginItem;
    // The login item the window uses; the fake unless a test puts a real one here.
    Platform::Desktop::LoginItem* loginItem = &fakeLoginItem;
    std::unique_ptr<KeyboardLayout> layout = KeyboardLayout::fromNames("us");
    QObject relayOwner;
    ChangeRelay* engineChanges = nullptr;
    ChangeRelay* hotkeyChanges = nullptr;
    ChangeRelay* dictationChanges = new ChangeRelay(&relayOwner);

    // The scripted dictation session.
    RecordingState dictationState = RecordingState::idle();
    std::optional<std::string> statusMessage;
    std::optional<AutoPasteService::PasteResult> pasteResult;
    std::optional<std::string> clipboard;
    std::vector<bool> rehearsals;
    int starts = 0;
    int stops = 0;
    int soundSettingsOpened = 0;
    int helpPagesOpened = 0;
    int accessSettingsOpened = 0;

    std::unique_ptr<MacOnboardingWindow> window;

    OnboardingRig()
    {
        catalog.systemSpeech = false;
        audio.setDevices({ Tavrin::Testing::testMicrophone(1, "usb-mic", "USB Microphone") });
    }
    ~OnboardingRig()
    {
        window.reset();
        processPendingEvents();
        catalog.settleAll();
        loop.runUntilIdle();
    }

    OnboardingEnvironment environment()
    {
        return {
            .loop = catalog.loop,
            .preferences = preferences,
            .design = design,
            .loginItem = *loginItem,
            .audioBackend = audio,
            .engineManager = catalog.manager,
            .engineChanges = engineChanges,
            .hotkeyService = *service,
            .hotkeyChanges = hotkeyChanges,
            .keyboardLayout = layout.get(),
            .isInputAccessGranted = [this] { return granted; },
            .openSoundSettings = [this] { ++soundSettingsOpened; },
            .openInputAccessHelp = [this] { ++helpPagesOpened; },
            .openAccessibilitySettings = [this] { ++accessSettingsOpened; },
            .dictation = {
                .loop = catalog.loop,
                .state = [this] { return dictationState; },
                .statusMessage = [this] { return statusMessage; },
                .lastPasteResult = [this] { return pasteResult; },
                .setRehearsal = [this](bool on) { rehearsals.push_back(on); },
                .startRecording = [this] { ++starts; },
                .stopRecording = [this] { ++stops; },
                .clipboardText = [this] { return clipboard; },
                .restartHotkeyIfTrustChanged = {},
            },
            .dictationChanges = dictationChanges,
            .locale = Platform::Locale::Locale("en_US"),
        };
    }

    // Starts the services and shows a new window.
    MacOnboardingWindow& make()
    {
        if (!catalog.manager) {
            catalog.start();
            engineChanges = ChangeRelay::follow(*catalog.manager, &relayOwner);
        }
        if (!service) {
            started();
            hotkeyChanges = ChangeRelay::follow(*service, &relayOwner);
        }
        window = std::make_unique<MacOnboardingWindow>(environment());
        window->show();
        settle();
        return *window;
    }

    // Lets tasks, posted events and deferred deletions run.
    void settle()
    {
        processPendingEvents();
        catalog.settleAll();
        processPendingEvents();
    }

    // The dictation session moves to `state` and says so.
    void dictationMoves(RecordingState state)
    {
        dictationState = std::move(state);
        emit dictationChanges->changed(int(MacRecordingCoordinator::Property::state));
        settle();
    }

    // Clicks the primary button and lets the new step come on screen.
    void advance()
    {
        window->primaryButton().click();
        settle();
    }

    template <typename T> T* step() const { return qobject_cast<T*>(window->content()); }
};

} // namespace TavrinMac::Testing
