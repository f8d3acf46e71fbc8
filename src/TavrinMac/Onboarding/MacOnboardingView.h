// MacOnboardingView.h - the first-launch window's navigation: which of the eight steps shows, when the
// user may go on, the progress ring, Skip and finishing, and the closing page's login switch.
//
// Main thread only. The flow starts no task; each step is its own object, made anew by the widget
// whenever its step becomes current. Everything in the Environment must outlive the flow.
#pragma once

#include "TavrinMac/Dictation/RecordingState.h"

#include <array>
#include <functional>
#include <optional>
#include <string>

namespace Platform::Desktop {
class LoginItem;
}
namespace Platform::Foundation {
class Preferences;
}

namespace TavrinMac {

class MacOnboardingView {
public:
    // In the order of the flow; the raw value is the position.
    enum class Step { welcome, microphone, language, model, permissions, hotkey, liveTest, finish };
    static constexpr std::array<Step, 8> allSteps { Step::welcome, Step::microphone, Step::language, Step::model,
        Step::permissions, Step::hotkey, Step::liveTest, Step::finish };
    static constexpr int rawValue(Step step) { return static_cast<int>(step); }
    // A step only for 0 to 7.
    static std::optional<Step> step(int rawValue);

    struct Environment {
        Platform::Foundation::Preferences& preferences;
        Platform::Desktop::LoginItem& loginItem;
        // The dictation session's state as it is now.
        std::function<RecordingState()> dictationState;
        // Closes the window.
        std::function<void()> dismiss;
    };

    // Reads the login item's status once: the switch starts on exactly when it is enabled.
    explicit MacOnboardingView(Environment environment);

    // Called after every change of what the flow shows (step, switch, passed test).
    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

    Step currentStep() const { return m_step; }
    bool liveTestPassed() const { return m_liveTestPassed; }
    // The live test's `passed`: set by that step, never reset while the flow lives.
    bool& liveTestPassedBinding() { return m_liveTestPassed; }
    void markLiveTestPassed();

    // On the live test while a dictation records or is being transcribed.
    bool isLiveTestBusy() const;
    bool canContinue() const;
    bool isBackShown() const { return m_step != Step::welcome; }
    bool isSkipShown() const { return m_step != Step::finish; }
    bool isBackEnabled() const { return !isLiveTestBusy(); }
    bool isSkipEnabled() const { return !isLiveTestBusy(); }

    // The step's position over 7: 0 on welcome, 1 on finish.
    double progressFraction() const;
    // The ring's percentage, truncated: 0, 14, 28, 42, 57, 71, 85, 100.
    static int progressPercent(double fraction);
    static std::string progressText(double fraction);
    // "Get Started", "Start Dictating" or "Continue".
    std::string primaryTitle() const;

    // The primary button: the next step, or on finish completes and closes.
    void advance();
    void goBack();
    // Completes and closes from any step.
    void skip();

    bool launchAtLogin() const { return m_launchAtLogin; }
    // The switch was flipped: a change runs updateLoginItem with the new value.
    void setLaunchAtLogin(bool enabled);
    // Registers or unregisters; after a failure the switch takes the item's status, and a value
    // changed that way is applied once more. Failures are not reported.
    void updateLoginItem(bool enabled);

    static constexpr std::string_view welcomeLine
        = "Press one key in any app, speak, press again — the text lands where you were typing.";
    static constexpr std::string_view welcomeDuration = "Takes 2 minutes";
    static constexpr std::string_view finishLine
        = "Press it in any app. Speak. Press again — the text is in your clipboard and pasted where you were typing.";
    static constexpr std::string_view loginSwitchTitle = "Open Tavrin at login";

private:
    void complete();
    void changed();

    Environment m_environment;
    Step m_step = Step::welcome;
    bool m_liveTestPassed = false;
    bool m_launchAtLogin = false;
    std::function<void()> m_onChange;
};

} // namespace TavrinMac
