// PreferencesView.h - the settings pane's behaviour: its sections, the three switches stored in the
// preferences, the login switch, the microphone menu, the input-access poll and the version footer.
//
// Made with create() and shared by its widget; the poll task holds it weakly. Appearing refreshes
// the device list and starts the poll (every 2 s on the loop's continuous clock); disappearing
// cancels it. Main thread only; everything in the Environment must outlive the pane.
#pragma once

#include "Platform/Async/MainLoop.h"
#include "Platform/Async/Task.h"
#include "TavrinMac/Capture/MacAudioCaptureService.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Platform::Audio {
class AudioCaptureBackend;
}
namespace Platform::Desktop {
class LoginItem;
}
namespace Platform::Foundation {
class Preferences;
}

namespace TavrinMac {

class PreferencesView : public std::enable_shared_from_this<PreferencesView> {
public:
    using AudioDevice = MacAudioCaptureService::AudioDevice;

    // In the order they are shown. There is no updates section: this platform has no updater.
    enum class Section { hotkey, sound, dictation, recordingPill, accessToType, microphone, startup };

    struct Environment {
        Platform::Async::MainLoop& loop;
        Platform::Foundation::Preferences& preferences;
        Platform::Audio::AudioCaptureBackend& audioBackend;
        Platform::Desktop::LoginItem& loginItem;
        // Whether the session grants input access now.
        std::function<bool()> isInputAccessGranted;
        // "Open Settings": where input access is granted.
        std::function<void()> openAccessSettings;
        // The application's version and build number; none gives "1.0" and "1".
        std::optional<std::string> version = {};
        std::optional<std::string> buildNumber = {};
        // "Allow…": asks for input access; here, the help page on granting it, as no prompt can.
        std::function<void()> requestInputAccess = {};
    };

    static constexpr auto pollInterval = std::chrono::seconds(2);

    // Reads the login item, the device list and input access as they are now.
    static std::shared_ptr<PreferencesView> create(Environment environment);
    ~PreferencesView();
    PreferencesView(const PreferencesView&) = delete;
    PreferencesView& operator=(const PreferencesView&) = delete;

    // Kept until replaced; called after every change of what the pane shows.
    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

    static const std::vector<Section>& sections();
    // The header's text before upper-casing ("Hotkey", "Sound", …).
    static std::string sectionTitle(Section section);

    bool keyClickEnabled() const;
    void setKeyClickEnabled(bool enabled);
    bool pillLivePreviewEnabled() const;
    void setPillLivePreviewEnabled(bool enabled);
    bool paragraphBreaksEnabled() const;
    void setParagraphBreaksEnabled(bool enabled);

    bool launchAtLogin() const { return m_launchAtLogin; }
    // The switch was flipped: a change runs updateLoginItem with the new value.
    void setLaunchAtLogin(bool enabled);
    // Registers or unregisters the login item; after a failure the switch takes the item's status,
    // and a value changed that way is applied once more. Failures are not reported.
    void updateLoginItem(bool enabled);

    bool showDictionary() const { return m_showDictionary; }
    void setShowDictionary(bool show);

    const std::vector<AudioDevice>& audioDevices() const { return m_audioDevices; }
    // "default" for the system's default input.
    const std::string& selectedDeviceUID() const { return m_selectedDeviceUID; }
    // A choice in the menu: stored at once ("default" removes the stored choice).
    void selectDevice(const std::string& uid);
    void refreshAudioDevices();

    bool isAccessibilityGranted() const { return m_isAccessibilityGranted; }
    void openAccessSettings();
    // "Allow…".
    void requestAccessibility();

    // The pane came on screen / left it.
    void appear();
    void disappear();
    bool isPolling() const { return m_pollTask && !m_pollTask.isDone() && !m_pollTask.isCancelled(); }

    // "1.0 (1)": the version and, in parentheses, the build number.
    static std::string versionText(const std::optional<std::string>& version, const std::optional<std::string>& build);
    // "tavrin 1.0 (1)".
    std::string footerText() const;

private:
    explicit PreferencesView(Environment environment);
    Platform::Async::Task<void> pollAccessibility();
    void setAccessibilityGranted(bool granted);
    void changed();

    Environment m_environment;
    bool m_launchAtLogin = false;
    bool m_showDictionary = false;
    std::vector<AudioDevice> m_audioDevices;
    std::string m_selectedDeviceUID;
    bool m_isAccessibilityGranted = false;
    Platform::Async::TaskHandle m_pollTask;
    std::function<void()> m_onChange;
};

} // namespace TavrinMac
