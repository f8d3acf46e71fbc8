// OnboardingDictation.h - the live test's view of the application's dictation session: the recording
// coordinator's state, status, paste result and rehearsal flag; dictations started in the selected
// language, saved into the store and pasted into no particular application; the clipboard's text; and
// a hotkey restart when input access changed since the service last looked.
//
// The seams hold the objects they reach; they are called on the main thread only.
#pragma once

#include "TavrinMac/Onboarding/OnboardingLiveTestStep.h"

#include <functional>
#include <memory>

namespace Platform::Desktop {
class Pasteboard;
}

namespace TavrinMac {

class EngineManager;
class GlobalHotkeyService;
class MacRecordingCoordinator;
class TranscriptStore;

struct OnboardingDictation {
    struct Sources {
        Platform::Async::MainLoop& loop;
        std::shared_ptr<MacRecordingCoordinator> coordinator;
        // The store's main context: where a dictation that is not a rehearsal is saved.
        std::shared_ptr<TranscriptStore> store;
        std::shared_ptr<EngineManager> engineManager;
        // Must outlive the seams.
        Platform::Desktop::Pasteboard& pasteboard;
        std::shared_ptr<GlobalHotkeyService> hotkeyService;
        std::function<bool()> isInputAccessGranted;
    };

    static OnboardingLiveTestStep::Environment make(Sources sources);
};

} // namespace TavrinMac
