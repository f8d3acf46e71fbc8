// PaneFactory.h - makes the settings and library panes over the application's objects: the history,
// language, model catalogue and settings panes for the main window, and the settings pane for the
// settings window.
//
// Each pane takes over its logic object's one change callback, so every pane gets logic objects of
// its own (a settings pane its own hotkey recorder). The store has one change callback: the newest
// history pane gets it. Main thread only; everything in the environment must outlive the factory and
// the panes it made.
#pragma once

#include "Platform/Locale/Locale.h"
#include "TavrinMac/Library/Transcript.h"
#include "TavrinMac/Shell/MainPane.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace Platform::Async {
class MainLoop;
}
namespace Platform::Audio {
class AudioCaptureBackend;
}
namespace Platform::Desktop {
class KeyboardLayout;
class LoginItem;
class Pasteboard;
} // namespace Platform::Desktop
namespace Platform::Foundation {
class Preferences;
}
namespace Platform::Locale {
class LocaleFormatter;
}

namespace TavrinMac {

class ChangeRelay;
class DesignEnvironment;
class EngineManager;
class GlobalHotkeyService;
class TranscriptSelection;
class TranscriptStore;

class PaneFactory {
public:
    struct Environment {
        Platform::Async::MainLoop& loop;
        Platform::Foundation::Preferences& preferences;
        const DesignEnvironment& design;
        TranscriptStore& store;
        Platform::Desktop::Pasteboard& pasteboard;
        Platform::Audio::AudioCaptureBackend& audioBackend;
        Platform::Desktop::LoginItem& loginItem;
        std::shared_ptr<EngineManager> engineManager;
        // The application's relay over the engine manager; may be null.
        ChangeRelay* engineChanges;
        std::shared_ptr<GlobalHotkeyService> hotkeyService;
        // Names printing keys; may be null.
        const Platform::Desktop::KeyboardLayout* keyboardLayout;
        std::function<bool()> isInputAccessGranted;
        // "Open Settings": where input access is granted.
        std::function<void()> openAccessSettings;
        // Dates, numbers and languages are shown for this locale.
        Platform::Locale::Locale locale;
        std::function<Transcript::Date()> now;
        // The settings footer's version and build number; none gives "1.0" and "1".
        std::optional<std::string> version = {};
        std::optional<std::string> buildNumber = {};
        // "Allow…": how to grant input access (no prompt can grant it here).
        std::function<void()> requestInputAccess = {};
    };

    explicit PaneFactory(Environment environment);
    ~PaneFactory();
    PaneFactory(const PaneFactory&) = delete;
    PaneFactory& operator=(const PaneFactory&) = delete;

    // The pane's widget under `parent`. A pane whose objects are missing (no engine manager, no
    // hotkey service) is an empty widget. The history pane shows and sets `selection` (the window's
    // open transcript); without one it keeps its own.
    QWidget* make(MainPane pane, QWidget* parent, std::shared_ptr<TranscriptSelection> selection = nullptr);

private:
    QWidget* makeHistory(QWidget* parent, std::shared_ptr<TranscriptSelection> selection);
    QWidget* makeSettings(QWidget* parent);

    Environment m_environment;
    std::unique_ptr<Platform::Locale::LocaleFormatter> m_formatter;
};

} // namespace TavrinMac
