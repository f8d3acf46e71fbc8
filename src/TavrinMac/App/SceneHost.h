// SceneHost.h - the application's windows besides the tray: "main" (made on demand), "onboarding"
// ("Welcome to Tavrin", shown at launch until the first-launch flow is finished) and the 520 x 560
// settings window.
//
// Main thread only. Windows are made when first asked for and kept while open; a closed window is
// made afresh next time. The settings window shows the settings pane of the main window's pane
// factory (empty without one); the onboarding window is the one its maker makes (an empty window
// without one).
#pragma once

#include "TavrinMac/App/MainWindowView.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string_view>

namespace TavrinMac {

class SceneHost {
public:
    static constexpr int settingsWidth = 520;
    static constexpr int settingsHeight = 560;

    // Makes a new top-level onboarding window, titled and sized by itself.
    using OnboardingMaker = std::function<QWidget*()>;

    explicit SceneHost(MainWindowView::Environment mainWindow, OnboardingMaker makeOnboarding = {});
    ~SceneHost();
    SceneHost(const SceneHost&) = delete;
    SceneHost& operator=(const SceneHost&) = delete;

    // "main" or "onboarding": shows that window, making it when there is none. Other names do nothing.
    void openWindow(std::string_view identifier);
    // The settings window, made when there is none, brought forward.
    void openSettings();
    // The action views hand to openMainWindow().
    OpenWindowAction openWindowAction();
    // Opens the main window on a pane, centred on the pointer's screen and in front.
    void openMainWindow(MainPane pane);

    QWidget* mainWindow() const { return m_main; }
    QWidget* onboardingWindow() const { return m_onboarding; }
    QWidget* settingsWindow() const { return m_settings; }
    const WindowPlacement& placement() const { return m_mainEnvironment.placement; }

private:
    MainWindowView::Environment m_mainEnvironment;
    OnboardingMaker m_makeOnboarding;
    QPointer<MainWindowView> m_main;
    QPointer<QWidget> m_onboarding;
    QPointer<QWidget> m_settings;
};

} // namespace TavrinMac
