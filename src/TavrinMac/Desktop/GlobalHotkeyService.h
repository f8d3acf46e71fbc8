// GlobalHotkeyService.h - turns a system-wide key gesture into dictation intents.
//
// The user binds one modifier key alone (held to talk, or tapped to start and tapped again to stop)
// or a key chord. A single modifier is watched through the listen-only InputObserver, which needs
// input access and runs only while such a binding is in force; a chord is registered with HotKeys.
// Raw events become HotkeyStateMachine events; the machine's deadline runs as a task on the
// MainLoop; its actions become Intents. The application frontmost at the press is remembered as the
// paste target. When a single-key binding cannot be honoured the fallback chord Alt+Space is
// registered instead (degraded). After a wake from sleep everything is installed again.
//
// Main thread only: every member, and `onIntent` is called there. Made with create(); its deadline task
// and backend callbacks hold it weakly. The service must outlive nothing it registered: the destructor
// stops it. The backends must outlive the service.
#pragma once

#include "Platform/Async/Observable.h"
#include "Platform/Async/Task.h"
#include "Platform/Desktop/HotKeys/HotKeys.h"
#include "Platform/Desktop/Workspace/RunningApplication.h"
#include "TavrinMac/Desktop/HotkeyBinding.h"
#include "TavrinMac/Desktop/WorkspaceNotificationCenter.h"
#include "TavrinMac/Desktop/HotkeyStateMachine.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>

namespace Platform::Async {
class MainLoop;
}
namespace Platform::Foundation {
class Preferences;
}
namespace Platform::Desktop {
class InputObserver;
class Workspace;
struct InputEvent;
} // namespace Platform::Desktop

namespace TavrinMac {

class GlobalHotkeyService : public std::enable_shared_from_this<GlobalHotkeyService> {
public:
    struct Intent {
        enum class Kind { startRecording, stopRecording, cancelRecording };
        Kind kind = Kind::startRecording;
        // For startRecording: the application that was frontmost at the press, or none.
        std::optional<Platform::Desktop::RunningApplication> targetApp;

        static Intent startRecording(std::optional<Platform::Desktop::RunningApplication> targetApp)
        {
            return { Kind::startRecording, std::move(targetApp) };
        }
        static Intent stopRecording() { return { Kind::stopRecording, std::nullopt }; }
        static Intent cancelRecording() { return { Kind::cancelRecording, std::nullopt }; }
        friend bool operator==(const Intent&, const Intent&) = default;
    };

    enum class BindingRejection {
        commandInChord,
        fnInChord,
        bareKeyWithoutModifier,
        unsupportedModifier,
        modifierNeedsAccessibility,
    };

    // What the service works with; every reference must outlive the service.
    struct Environment {
        Platform::Async::MainLoop& loop;
        Platform::Foundation::Preferences& preferences;
        // Null when the session's input cannot be observed (single keys then fall back to the chord).
        Platform::Desktop::InputObserver* inputObserver;
        Platform::Desktop::HotKeys& hotKeys;
        Platform::Desktop::Workspace& workspace;
        WorkspaceNotificationCenter& notifications;
        // Whether keys can be observed and posted (asked afresh at every start()).
        std::function<bool()> isInputAccessGranted;
    };

    // Alt+Space.
    static constexpr HotkeyBinding fallbackChord
        = HotkeyBinding::chord(Platform::Desktop::KeyCode::space, Platform::Desktop::ModifierFlag::option);
    // Right Super alone.
    static constexpr Platform::Desktop::VirtualKey defaultModifierKeyCode = Platform::Desktop::KeyCode::rightCommand;
    static constexpr std::chrono::milliseconds armDelay { 180 };
    static constexpr std::chrono::milliseconds tapThreshold { 400 };
    static constexpr std::chrono::minutes maxRecordingDuration { 10 };

    // F1 to F20, in that order.
    static std::span<const Platform::Desktop::VirtualKey> functionKeyCodes();
    // The F-keys plus arrows, Home, End, Page Up/Down, Forward Delete and Help.
    static const std::set<Platform::Desktop::VirtualKey>& functionFlagKeyCodes();
    // The modifier keys a single-key binding may use (Fn and Caps Lock are not among them).
    static std::span<const Platform::Desktop::VirtualKey> allowedSingleModifiers();

    // Reads input access and the stored binding to set the initial properties; installs nothing.
    static std::shared_ptr<GlobalHotkeyService> create(Environment environment);
    ~GlobalHotkeyService();
    GlobalHotkeyService(const GlobalHotkeyService&) = delete;
    GlobalHotkeyService& operator=(const GlobalHotkeyService&) = delete;

    // Kept until replaced; called on the main thread with each intent.
    void setOnIntent(std::function<void(const Intent&)> onIntent);

    // (Re)installs the hotkey from the stored preferences; always stops first, so it may be called
    // any number of times. A running gesture (and its recording limit) survives.
    void start();
    // Removes the hotkey, the observer and the workspace observers, cancels the deadline and drops
    // the pending target. The machine's state is left as it is.
    void stop();

    // Whether the recorder may keep `binding`; none when accepted.
    std::optional<BindingRejection> validate(const HotkeyBinding& binding) const;

    static void saveBinding(Platform::Foundation::Preferences& preferences, const HotkeyBinding& binding);
    // None when "hotkeyKeyCode" is absent, 0, negative or above 65535.
    static std::optional<HotkeyBinding> loadBinding(const Platform::Foundation::Preferences& preferences);

    // Observed properties: the change callback runs after a write that changed a value.
    const HotkeyBinding& effectiveBinding() const { return m_effectiveBinding.value(); }
    bool isAccessibilityTrusted() const { return m_isAccessibilityTrusted.value(); }
    bool isDegraded() const { return m_isDegraded.value(); }
    void setEffectiveBinding(const HotkeyBinding& binding) { m_effectiveBinding.set(binding); }
    void setAccessibilityTrusted(bool trusted) { m_isAccessibilityTrusted.set(trusted); }
    void setDegraded(bool degraded) { m_isDegraded.set(degraded); }
    // Kept until replaced.
    void setOnChange(std::function<void()> onChange);

    const HotkeyStateMachine& machine() const { return m_machine; }
    const std::optional<Platform::Desktop::RunningApplication>& pendingTargetApp() const { return m_pendingTargetApp; }
    // When the scheduled deadline event is due: time on the wall clock since 1 January 2001.
    std::optional<HotkeyStateMachine::Seconds> scheduledDeadline() const { return m_scheduledDeadline; }
    // How the last chord registration went; none while no chord is registered.
    std::optional<Platform::Desktop::HotKeyStatus> chordStatus() const { return m_chordStatus; }
    bool isObservingInput() const { return m_observing; }

    // Schedules the machine's next deadline event (or cancels it).
    void updateDeadline();
    // Puts a non-idle machine back to idle, drops the pending target and updates the deadline; used
    // when the session leaves recording by itself.
    void resetToIdle();

private:
    explicit GlobalHotkeyService(Environment environment);

    struct BindingChoice {
        HotkeyBinding binding;
        bool degraded = false;
    };

    // The binding to put in force for what is stored and whether input access is granted: a single key
    // still needs its observer to start.
    static BindingChoice chooseBinding(const std::optional<HotkeyBinding>& stored, bool accessGranted);

    HotkeyStateMachine::Seconds now() const;
    bool isKeyInvolved() const;
    void registerChord(const HotkeyBinding& chord);
    bool startObserver();
    void installWorkspaceObservers();
    void handleInputEvent(const Platform::Desktop::InputEvent& event);
    void handleHotKey(bool pressed);
    void press();
    void feed(HotkeyStateMachine::Event event);
    void perform(HotkeyStateMachine::Action action);
    Platform::Async::Task<void> deliverDeadline(HotkeyStateMachine::Seconds deadline);
    void notifyChange();

    Platform::Async::MainLoop& m_loop;
    Platform::Foundation::Preferences& m_preferences;
    Platform::Desktop::InputObserver* m_inputObserver;
    Platform::Desktop::HotKeys& m_hotKeys;
    Platform::Desktop::Workspace& m_workspace;
    WorkspaceNotificationCenter& m_notifications;
    std::function<bool()> m_isInputAccessGranted;

    std::function<void(const Intent&)> m_onIntent;
    std::function<void()> m_onChange;
    // Each calls notifyChange() when it changes.
    Platform::Async::Observable<HotkeyBinding> m_effectiveBinding { fallbackChord };
    Platform::Async::Observable<bool> m_isAccessibilityTrusted { false };
    Platform::Async::Observable<bool> m_isDegraded { false };
    HotkeyStateMachine m_machine;
    Platform::Async::TaskHandle m_deadlineTask;
    std::optional<HotkeyStateMachine::Seconds> m_scheduledDeadline;
    std::optional<Platform::Desktop::RunningApplication> m_pendingTargetApp;
    bool m_observing = false;
    std::optional<Platform::Desktop::HotKeyId> m_chordId;
    std::optional<Platform::Desktop::HotKeyStatus> m_chordStatus;
    WorkspaceNotificationCenter::Observation m_wakeObservation;
    WorkspaceNotificationCenter::Observation m_activationObservation;
};

} // namespace TavrinMac
