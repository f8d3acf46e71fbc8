// HotkeyRecorderView.h - the hotkey recorder's behaviour: shows the binding in force, and after
// "Change" listens for the next key, has the hotkey service validate it, then saves and restarts the
// service with it, or shows why it was refused and keeps listening.
//
// While it listens the global hotkey is stopped, so pressing the current hotkey to record it again
// starts no dictation. Main thread only; the service and preferences must outlive the recorder.
#pragma once

#include "TavrinMac/Desktop/GlobalHotkeyService.h"
#include "TavrinMac/Views/ShortcutCapture.h"

#include <functional>
#include <optional>
#include <string>

namespace Platform::Desktop {
class KeyboardLayout;
}
namespace Platform::Foundation {
class Preferences;
}

namespace TavrinMac {

class HotkeyRecorderView {
public:
    struct Environment {
        GlobalHotkeyService& hotkeyService;
        Platform::Foundation::Preferences& preferences;
        // Names printing keys; may be null (keys are then "Key" and their code).
        const Platform::Desktop::KeyboardLayout* keyboardLayout = nullptr;
        // Whether the session grants input access now (read when the recorder appears).
        std::function<bool()> isInputAccessGranted;
        // Opens where input access is granted (the button under the access text).
        std::function<void()> openAccessSettings;
    };

    explicit HotkeyRecorderView(Environment environment);
    HotkeyRecorderView(const HotkeyRecorderView&) = delete;
    HotkeyRecorderView& operator=(const HotkeyRecorderView&) = delete;

    bool isCapturing() const { return m_isCapturing; }
    const std::optional<GlobalHotkeyService::BindingRejection>& rejection() const { return m_rejection; }
    // The key field's capture machine; its outcomes come back to handleOutcome().
    ShortcutCapture& capture() { return m_capture; }

    // Kept until replaced; called after every change of what the recorder shows.
    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

    // "Change" (or "Cancel" while listening).
    void toggleCapture();
    void handleOutcome(const CaptureOutcome& outcome);
    // The recorder came on screen: restarts the service when input access changed since it last looked.
    void appear();
    // The recorder left the screen: a capture in progress ends and the service starts again.
    void disappear();
    void openAccessSettings();

    // What the field shows.
    std::string bindingLabel() const;
    std::string buttonTitle() const;
    std::optional<std::string> hint() const;
    std::optional<std::string> rejectionText() const;
    // The text under the field while the service has no input access; none with access.
    std::optional<std::string> accessText() const;
    std::string accessButtonTitle() const;

    static std::string rejectionText(GlobalHotkeyService::BindingRejection rejection);

private:
    void endCapture();
    void setCapturing(bool capturing);
    void changed();

    Environment m_environment;
    ShortcutCapture m_capture;
    bool m_isCapturing = false;
    std::optional<GlobalHotkeyService::BindingRejection> m_rejection;
    std::function<void()> m_onChange;
};

} // namespace TavrinMac
