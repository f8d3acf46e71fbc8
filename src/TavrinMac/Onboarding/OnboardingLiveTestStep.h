// OnboardingLiveTestStep.h - the first-launch live test: one real dictation, by hotkey or button, that
// is not kept in the history and whose text lands in a mock note field.
//
// Made with create(); the 0.4 s paste check holds the step weakly, so a step gone before it fires is
// left alone. Main thread only; everything in the Environment and `passed` must outlive the step.
#pragma once

#include "Platform/Async/MainLoop.h"
#include "TavrinMac/Desktop/AutoPasteService.h"
#include "TavrinMac/Dictation/RecordingState.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Platform::Async {
template <class T> class Task;
}

namespace TavrinMac {

class OnboardingLiveTestStep : public std::enable_shared_from_this<OnboardingLiveTestStep> {
public:
    // The seams of the dictation session, the clipboard and the hotkey service.
    struct Environment {
        Platform::Async::MainLoop& loop;
        std::function<RecordingState()> state;
        std::function<std::optional<std::string>()> statusMessage;
        std::function<std::optional<AutoPasteService::PasteResult>()> lastPasteResult;
        std::function<void(bool)> setRehearsal;
        // Starts a dictation in the selected language, with no target application.
        std::function<void()> startRecording;
        std::function<void()> stopRecording;
        // The clipboard's plain text; none when it holds no text.
        std::function<std::optional<std::string>()> clipboardText;
        // Restarts the hotkey service when the session's input access differs from what it last saw.
        std::function<void()> restartHotkeyIfTrustChanged;
    };

    // How long a successful paste has to land in the note field before the field is filled.
    static constexpr auto pasteCheckDelay = std::chrono::milliseconds(400);

    static constexpr std::string_view title = "Try it for real";
    static constexpr std::string_view subtitle
        = "This is a real dictation. Continue unlocks once your words are in the clipboard.";
    static constexpr std::string_view listening = "Listening...";
    static constexpr std::string_view transcribing = "Transcribing...";
    static constexpr std::string_view copied = "Copied — the text is in your clipboard.";
    static constexpr std::string_view modelMissingHint = "Go back one step and download the model.";
    static constexpr std::string_view stopTitle = "Stop recording";
    static constexpr std::string_view recordTitle = "No luck with the key? Click to record";

    // `passed` is the flow's: set to true here, never back.
    static std::shared_ptr<OnboardingLiveTestStep> create(Environment environment, bool& passed);

    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

    // The step came on screen: checks the hotkey, focuses the field, arms the rehearsal.
    void beginRehearsal();
    // The step left the screen: disarms the rehearsal.
    void endRehearsal();
    // The record button: stops a recording, starts a dictation unless one is being transcribed.
    void toggleRecording();
    // Every change of the session's state after the step appeared.
    void handleStateChange(const RecordingState& state);

    bool passed() const { return m_passed; }
    const std::string& mockText() const { return m_mockText; }
    // The user typed in the note field.
    void setMockText(std::string text);
    bool mockFieldFocused() const { return m_mockFieldFocused; }

    std::string recordButtonTitle() const;
    bool isRecordButtonEnabled() const;

    enum class StatusTone { error, tertiary, success };
    struct Status {
        std::string text;
        StatusTone tone = StatusTone::tertiary;
        // Under an error: what to do about it.
        std::string hint;
    };
    // What the status area shows; none when it is empty.
    std::optional<Status> status() const;

private:
    OnboardingLiveTestStep(Environment environment, bool& passed);
    Platform::Async::Task<void> checkPasteLanded(std::string text);
    void fillFromClipboard(const std::string& dictated);
    void changed();

    Environment m_environment;
    bool& m_passed;
    std::string m_mockText;
    bool m_mockFieldFocused = false;
    std::function<void()> m_onChange;
};

} // namespace TavrinMac
