// MainWindowView.h - the main window: a 200-pixel sidebar of the four panes and the chosen pane's
// content; the pane is the "mainWindowPane" preference, so any writer of it moves the window there.
//
// Main thread only. The window centres itself on the pointer's screen and comes forward when its
// content is first made (on the next loop turn) and on every openMainWindow() request, never merely
// because it re-renders. trackedMainWindow() follows the newest main window weakly.
#pragma once

#include "Platform/Foundation/Preferences.h"
#include "Platform/Foundation/Uuid.h"
#include "TavrinMac/Shell/MainPane.h"
#include "TavrinMac/Views/TranscriptSelection.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class QAbstractButton;

namespace Platform::Async {
class MainLoop;
}

namespace TavrinMac {

class DesignEnvironment;
class GlobalHotkeyService;
class PaneFactory;
class ScreenInfo;
class UpdaterService;

// How a window is placed and brought forward.
struct WindowPlacement {
    Platform::Async::MainLoop& loop;
    const ScreenInfo& screens;
    // Activates the application, ignoring other applications.
    std::function<void()> activateApplication;

    // Moves `window` (size unchanged) to the centre of the usable area of the screen under the pointer;
    // leaves it where it is when there is no screen.
    void centreOnPointerScreen(QWidget& window) const;
    // Activates the application, raises the window and gives it the keyboard focus, in this order (a
    // window manager may still refuse the focus).
    void bringForward(QWidget& window) const;
};

// Shows the window with an identifier ("main"), making it when there is none.
using OpenWindowAction = std::function<void(std::string_view identifier)>;

class MainWindowView final : public QWidget {
    Q_OBJECT

public:
    struct Environment {
        Platform::Foundation::Preferences& preferences;
        DesignEnvironment& design;
        WindowPlacement placement;
        // Passed on to the settings pane.
        std::shared_ptr<GlobalHotkeyService> hotkeyService;
        std::shared_ptr<UpdaterService> updaterService;
        // Makes the panes' content; without one each pane is an empty place.
        PaneFactory* panes = nullptr;
    };

    static constexpr int minimumWidth = 720;
    static constexpr int minimumHeight = 520;
    static constexpr int sidebarWidth = 200;

    explicit MainWindowView(Environment environment, QWidget* parent = nullptr);
    ~MainWindowView() override;

    // The pane the preference names, history when it names none.
    MainPane currentPane() const;
    // The sidebar row's action: empties the selection, then stores the pane.
    void selectPane(MainPane pane);
    // The transcript whose detail the history pane shows; the pane opens and leaves details through it,
    // and setting it moves a shown history pane to that detail or back to its list.
    const std::optional<Platform::Foundation::Uuid>& selectedTranscriptID() const { return m_selection->id(); }
    void setSelectedTranscriptID(std::optional<Platform::Foundation::Uuid> id);

    QWidget* sidebar() const { return m_sidebar; }
    QWidget* detail() const { return m_detail; }
    QAbstractButton* sidebarRow(MainPane pane) const;
    // Whether the pane's sidebar row shows the selection background.
    bool isHighlighted(MainPane pane) const;

    // The newest main window while it exists.
    static QPointer<QWidget>& trackedMainWindow();

private:
    void paneChanged();
    void showPane();
    QWidget* madePane(MainPane pane);

    Environment m_environment;
    std::shared_ptr<TranscriptSelection> m_selection = std::make_shared<TranscriptSelection>();
    Platform::Foundation::PreferenceObservation m_paneObservation;
    QWidget* m_sidebar = nullptr;
    std::array<QAbstractButton*, 4> m_rows {};
    QWidget* m_detail = nullptr;
    QWidget* m_pane = nullptr;
};

// Stores the pane, shows the main window through `openWindow`, and on the next loop turn centres the
// tracked main window on the pointer's screen and brings it forward (only activates the application
// when no main window is tracked yet).
void openMainWindow(MainPane pane, const OpenWindowAction& openWindow, Platform::Foundation::Preferences& preferences,
    const WindowPlacement& placement);

} // namespace TavrinMac
