// OnboardingDictation.cpp - the live test's seams over the coordinator, the clipboard and the hotkey.
#include "TavrinMac/App/OnboardingDictation.h"

#include "Platform/Desktop/Paste/Pasteboard.h"
#include "TavrinMac/Desktop/GlobalHotkeyService.h"
#include "TavrinMac/Dictation/MacRecordingCoordinator.h"
#include "TavrinMac/Engines/EngineManager.h"
#include "TavrinMac/Library/TranscriptStore.h"

namespace TavrinMac {

OnboardingLiveTestStep::Environment OnboardingDictation::make(Sources sources)
{
    std::shared_ptr<MacRecordingCoordinator> coordinator = sources.coordinator;
    std::shared_ptr<TranscriptStore> store = sources.store;
    std::shared_ptr<EngineManager> engines = sources.engineManager;
    std::shared_ptr<GlobalHotkeyService> hotkey = sources.hotkeyService;
    Platform::Desktop::Pasteboard* pasteboard = &sources.pasteboard;
    std::function<bool()> isInputAccessGranted = sources.isInputAccessGranted;
    return {
        .loop = sources.loop,
        .state = [coordinator] { return coordinator->state(); },
        .statusMessage = [coordinator] { return coordinator->statusMessage(); },
        .lastPasteResult = [coordinator] { return coordinator->lastPasteResult(); },
        .setRehearsal = [coordinator](bool value) { coordinator->setIsOnboardingRehearsal(value); },
        .startRecording =
            [coordinator, store, engines] {
                coordinator->startRecording(
                    Platform::Locale::Locale(engines->selectedLocaleIdentifier()), store, std::nullopt);
            },
        .stopRecording = [coordinator, store] { coordinator->stopRecording(store); },
        .clipboardText = [pasteboard] { return pasteboard->string(); },
        .restartHotkeyIfTrustChanged =
            [hotkey, isInputAccessGranted] {
                if (hotkey && isInputAccessGranted && isInputAccessGranted() != hotkey->isAccessibilityTrusted())
                    hotkey->start();
            },
    };
}

} // namespace TavrinMac
