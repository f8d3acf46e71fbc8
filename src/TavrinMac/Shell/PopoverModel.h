// PopoverModel.h - the tray popover's operations: the record button, the language and microphone menus,
// and the History, Settings and Quit buttons.
//
// Keeps only the microphone list and the chosen microphone tag; everything else is read from the
// coordinator, the engine manager and the preferences on each call. Main thread only.
#pragma once

#include "TavrinMac/Dictation/MacRecordingCoordinator.h"
#include "TavrinMac/Capture/MacAudioCaptureService.h"
#include "TavrinMac/Shell/MainPane.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::Async {
class MainLoop;
}
namespace Platform::Audio {
class AudioCaptureBackend;
}
namespace Platform::Foundation {
class Preferences;
}

namespace TavrinMac {

class PopoverModel {
public:
    struct Environment {
        Platform::Async::MainLoop& loop;
        std::shared_ptr<MacRecordingCoordinator> coordinator;
        // The store's main context: finished dictations are saved there.
        MacRecordingCoordinator::ModelContext modelContext;
        Platform::Foundation::Preferences& preferences;
        // Asked for the input devices.
        Platform::Audio::AudioCaptureBackend& captureBackend;
        // Closes the popover.
        std::function<void()> dismiss;
        // Opens the main window on a pane (and brings it forward).
        std::function<void(MainPane)> openMainWindow;
        // Brings the application in front of the others.
        std::function<void()> activateApplication;
        // Opens the settings window.
        std::function<void()> openSettings;
        // Ends the application.
        std::function<void()> terminate;
        // The user's locale identifier, the default of "selectedLocaleIdentifier".
        std::function<std::string()> currentLocaleIdentifier;
    };

    // One entry of a pop-up menu: what it shows and the value it stands for.
    struct MenuItem {
        std::string title;
        std::string tag;
        friend bool operator==(const MenuItem&, const MenuItem&) = default;
    };

    static constexpr std::string_view selectedLocaleKey = "selectedLocaleIdentifier";

    // Reads the devices and the effective microphone choice.
    explicit PopoverModel(Environment environment);

    // "selectedLocaleIdentifier", else the user's locale.
    std::string selectedLocaleIdentifier() const;
    bool isRecording() const;
    // "Stop recording" while recording, else "Start recording".
    std::string recordButtonLabel() const;
    // Stops a recording dictation; otherwise starts one in the selected locale with no target
    // application (the coordinator ignores a start while processing). The popover stays open.
    void toggleRecording();

    // Each time the popover is shown: reads the devices again and, when the stored microphone is no
    // longer among a non-empty list, makes the system default the saved choice. An empty list (no device,
    // or a failed query) changes no choice.
    void refreshAudioDevices();
    const std::vector<MacAudioCaptureService::AudioDevice>& audioDevices() const { return m_audioDevices; }
    // "System Default" ("default"), then each device's name tagged with its uid.
    std::vector<MenuItem> microphoneItems() const;
    const std::string& selectedMicTag() const { return m_selectedMicTag; }
    // The menu's choice: stored, "default" removing the preference.
    void selectMicrophone(std::string tag);
    // The stored choice changed elsewhere (the first-launch window, the settings): the selection follows
    // it, over the devices read again (the chosen one may be newer than this list). Stores nothing.
    void storedMicrophoneChanged();

    // The active engine's languages, each named in its own language (else its identifier).
    std::vector<MenuItem> languageItems() const;
    std::string selectedLanguageTag() const;
    void selectLanguage(const std::string& tag);

    // History (and the status area's catalogue button): closes the popover, then opens the pane.
    void dismissAndOpen(MainPane pane);
    // Settings: closes the popover; on the next loop turn brings the application forward and opens the
    // settings window.
    void openSettingsWindow();
    // Quit: ends the application at once.
    void quit();

private:
    Environment m_environment;
    std::vector<MacAudioCaptureService::AudioDevice> m_audioDevices;
    std::string m_selectedMicTag;
};

} // namespace TavrinMac
