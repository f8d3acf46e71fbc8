// AutoPasteService.h - delivers a finished dictation into the application the user was typing in.
//
// The caller has already put the text on the pasteboard. The service picks the target, brings it to
// the front (waiting at most 1 s), posts the paste keystroke (Ctrl+V; in terminals their own paste key
// from PasteShortcut's table, never a control character) and for single-line fields turns paragraph
// breaks into spaces for the paste only, putting the full text back on the pasteboard 0.3 s later.
// Into a terminal every line break is flattened, so a dictation never presses Enter in a shell, and
// the text goes on both the clipboard and the primary selection, whichever the terminal pastes. It follows the last
// frontmost application other than this process. With no resolvable target on X11 nothing is posted. On Wayland, where
// windows can be neither seen nor activated, the keystroke goes to the focused window and the result says so; the
// accessibility bus, asked within the same 0.5 s, tells a terminal or a single-line field there, and
// without its answer the text goes in unchanged with Ctrl+V.
//
// Main thread only, including the paste task and the restore task. The backends must outlive the
// service, and the service a paste in progress. Made with create(); the restore task holds it weakly and
// ends with it.
#pragma once

#include "Platform/Async/Clocks.h"
#include "Platform/Async/Task.h"
#include "Platform/Desktop/Paste/PasteShortcut.h"
#include "Platform/Desktop/Workspace/RunningApplication.h"
#include "TavrinMac/Desktop/FocusedInputKind.h"
#include "TavrinMac/Desktop/WorkspaceNotificationCenter.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Platform::Async {
class MainLoop;
}
namespace Platform::Desktop {
class Accessibility;
struct FocusedElement;
class KeyInjector;
class Pasteboard;
class Workspace;
} // namespace Platform::Desktop

namespace TavrinMac {

class InputAccessSettings;

class AutoPasteService : public std::enable_shared_from_this<AutoPasteService> {
public:
    enum class PasteResult {
        success,
        accessibilityNotGranted,
        secureInputActive,
        targetAppNotActivatable,
        // Posted without knowing the window (Wayland): it went to whatever has the keyboard focus.
        pastedIntoFocusedApplication,
    };

    struct Environment {
        Platform::Async::MainLoop& loop;
        Platform::Desktop::Workspace& workspace;
        WorkspaceNotificationCenter& notifications;
        Platform::Desktop::Accessibility& accessibility;
        // Null when keys cannot be posted in this session.
        Platform::Desktop::KeyInjector* keyInjector;
        Platform::Desktop::Pasteboard& pasteboard;
        InputAccessSettings& settings;
        // Whether keys can be observed and posted; asked at every paste.
        std::function<bool()> isInputAccessGranted;
        // Whether another client holds the keyboard (a password prompt); asked at every paste.
        std::function<bool()> isSecureInputActive;
    };

    static constexpr Platform::Async::Duration activationTimeout = std::chrono::seconds(1);
    static constexpr Platform::Async::Duration activationPollInterval = std::chrono::milliseconds(50);
    static constexpr Platform::Async::Duration restoreDelay = std::chrono::milliseconds(300);

    static std::shared_ptr<AutoPasteService> create(Environment environment);
    ~AutoPasteService();
    AutoPasteService(const AutoPasteService&) = delete;
    AutoPasteService& operator=(const AutoPasteService&) = delete;

    // Starts following the frontmost application; a second call does nothing.
    void startTrackingFrontmostApplication();
    // The most recently activated application other than this process; never cleared.
    const std::optional<Platform::Desktop::RunningApplication>& lastExternalApplication() const
    {
        return m_lastExternalApplication;
    }

    // The application to paste into, given the one captured at the hotkey press: an application
    // that now shows a focused text input wins over it.
    std::optional<Platform::Desktop::RunningApplication> resolvePasteTarget(
        std::optional<Platform::Desktop::RunningApplication> candidate);

    // Pastes `text` (already on the pasteboard) into `target`. Never throws; the outcome says why
    // nothing was pasted, and the text then stays on the pasteboard.
    Platform::Async::Task<PasteResult> paste(
        std::string text, std::optional<Platform::Desktop::RunningApplication> target);

    // The kind of the focused element of a process; `none` when it cannot be told within 0.5 s.
    FocusedInputKind classifyFocusedElement(std::int64_t processIdentifier, bool isTerminal);

    // Opens where input access is granted (see InputAccessSettings).
    void openAccessibilitySettings();

    // "\n\n" becomes " "; single line breaks stay.
    static std::string flattenParagraphs(std::string_view text);
    // Every line break ("\r\n", "\r", "\n") becomes " ", a paragraph break counting as one.
    static std::string flattenLineBreaks(std::string_view text);

private:
    explicit AutoPasteService(Environment environment);

    Platform::Async::Task<bool> waitForActivation(Platform::Desktop::RunningApplication target);
    Platform::Async::Task<bool> pollUntilActive(Platform::Desktop::RunningApplication target);
    // How the text goes in: into a terminal every line break goes, the text is offered as the primary
    // selection too and the terminal's own paste key is pressed; into a single-line field paragraph
    // breaks go.
    struct Delivery {
        bool terminal = false;
        bool singleLine = false;
        Platform::Desktop::PasteShortcut shortcut = Platform::Desktop::PasteShortcut::standard();
    };
    PasteResult deliver(const std::string& text, Delivery delivery, PasteResult onSuccess);
    static FocusedInputKind classifyElement(const Platform::Desktop::FocusedElement& element, bool isTerminal);
    Platform::Async::Task<void> restoreAfterDelay(std::string text, std::int64_t notedChangeCount);

    Platform::Async::MainLoop& m_loop;
    Platform::Desktop::Workspace& m_workspace;
    WorkspaceNotificationCenter& m_notifications;
    Platform::Desktop::Accessibility& m_accessibility;
    Platform::Desktop::KeyInjector* m_keyInjector;
    Platform::Desktop::Pasteboard& m_pasteboard;
    InputAccessSettings& m_settings;
    std::function<bool()> m_isInputAccessGranted;
    std::function<bool()> m_isSecureInputActive;

    std::optional<Platform::Desktop::RunningApplication> m_lastExternalApplication;
    WorkspaceNotificationCenter::Observation m_tracking;
    bool m_isTracking = false;
};

} // namespace TavrinMac
