// OnboardingTestRig.h - the first-launch window on Qt's offscreen platform over the real engine
// manager (scripted engines), a hotkey service over fakes, a scripted dictation session and recorded
// desktop actions.
//
// The engine manager's loop is the window's loop; the hotkey service runs on its own. Main thread.
#pragma once

#include "Platform/Audio/Fakes/FakeAudioCaptureBackend.h"
#include "Platform/Desktop/Fakes/FakeLoginItem.h"
#include "Platform/Desktop/Keys/KeyboardLayout.h"
#include "Support/TestMicrophone.h"
#include "TavrinMac/Dictation/MacRecordingCoordinator.h"
#include "TavrinMac/OnboardingQt/MacOnboardingWindow.h"
#include "TavrinMac/ShellQt/ChangeRelay.h"
#include "Support/CatalogTestSupport.h"
#include "Support/Desktop/PaneTestRig.h"

// The hotkey rig's input fake has a member named like Qt's signal keyword.
#undef emit
#include "Support/HotkeyTestRig.h"
#define emit

#include <QPushButton>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Tavrin::Testing {

struct OnboardingRig : HotkeyRig, DesignRig {
    CatalogRig catalog;
    Platform::Audio::FakeAudioCaptureBackend audio;
    Platform::Desktop::FakeLoginItem fakeLoginItem;
    // The login item the window uses; the fake unless a test puts a real one here.
    Platform::Desktop::LoginItem* loginItem = &fakeLoginItem;
    std::unique_ptr<Platform::Desktop::KeyboardLayout> layout = Platform::Desktop::KeyboardLayout::fromNames("us");
    QObject relayOwner;
    TavrinMac::ChangeRelay* engineChanges = nullptr;
    TavrinMac::ChangeRelay* hotkeyChanges = nullptr;
    TavrinMac::ChangeRelay* dictationChanges = new TavrinMac::ChangeRelay(&relayOwner);

    // The scripted dictation session.
    TavrinMac::RecordingState dictationState = TavrinMac::RecordingState::idle();
    std::optional<std::string> statusMessage;
    std::optional<TavrinMac::AutoPasteService::PasteResult> pasteResult;
    std::optional<std::string> clipboard;
    std::vector<bool> rehearsals;
    int starts = 0;
    int stops = 0;
    int soundSettingsOpened = 0;
    int helpPagesOpened = 0;
    int accessSettingsOpened = 0;

    std::unique_ptr<TavrinMac::MacOnboardingWindow> window;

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

    TavrinMac::OnboardingEnvironment environment()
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
    TavrinMac::MacOnboardingWindow& make()
    {
        if (!catalog.manager) {
            catalog.start();
            engineChanges = TavrinMac::ChangeRelay::follow(*catalog.manager, &relayOwner);
        }
        if (!service) {
            started();
            hotkeyChanges = TavrinMac::ChangeRelay::follow(*service, &relayOwner);
        }
        window = std::make_unique<TavrinMac::MacOnboardingWindow>(environment());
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
    void dictationMoves(TavrinMac::RecordingState state)
    {
        dictationState = std::move(state);
        emit dictationChanges->changed(int(TavrinMac::MacRecordingCoordinator::Property::state));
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

} // namespace Tavrin::Testing
