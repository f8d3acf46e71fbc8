// OnboardingEnvironment.h - what the first-launch window and its steps work with: the application's
// objects and the seams of the dictation session, the desktop's settings and the clipboard.
//
// Everything referenced must outlive the window. Main thread only.
#pragma once

#include "Platform/Locale/Locale.h"
#include "TavrinMac/Onboarding/OnboardingLiveTestStep.h"

#include <functional>
#include <memory>

namespace Platform::Async {
class MainLoop;
}
namespace Platform::Audio {
class AudioCaptureBackend;
}
namespace Platform::Desktop {
class KeyboardLayout;
class LoginItem;
} // namespace Platform::Desktop
namespace Platform::Foundation {
class Preferences;
}

namespace TavrinMac {

class ChangeRelay;
class DesignEnvironment;
class EngineManager;
class GlobalHotkeyService;

struct OnboardingEnvironment {
    Platform::Async::MainLoop& loop;
    Platform::Foundation::Preferences& preferences;
    DesignEnvironment& design;
    Platform::Desktop::LoginItem& loginItem;
    Platform::Audio::AudioCaptureBackend& audioBackend;
    std::shared_ptr<EngineManager> engineManager;
    // The relay over the engine manager; may be null.
    ChangeRelay* engineChanges = nullptr;
    GlobalHotkeyService& hotkeyService;
    // The relay over the hotkey service (its binding and trust); may be null.
    ChangeRelay* hotkeyChanges = nullptr;
    // Names printing keys; may be null.
    const Platform::Desktop::KeyboardLayout* keyboardLayout = nullptr;
    // Whether the session grants input access now.
    std::function<bool()> isInputAccessGranted {};
    // The microphone row's "Open Settings": the desktop's sound settings.
    std::function<void()> openSoundSettings {};
    // "Allow…" of the access row: the help page on granting input access.
    std::function<void()> openInputAccessHelp {};
    // "Open Settings" of the access row and of the hotkey recorder.
    std::function<void()> openAccessibilitySettings {};
    // The dictation session as the live test sees it; its loop is `loop`.
    OnboardingLiveTestStep::Environment dictation;
    // The relay over the recording coordinator: changed(property) with its Property as an int.
    ChangeRelay* dictationChanges = nullptr;
    // Languages are named for this locale.
    Platform::Locale::Locale locale;
};

} // namespace TavrinMac
