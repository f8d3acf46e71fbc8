// FloatingBarWindow.h - shows, places, resizes, fades and closes the floating recording bar.
//
// The application's state fan-out drives it: recording shows the bar, done and error show it and
// dismiss it after 3 or 6 seconds, idle hides it. The content reports the size it wants through
// setExpanded(). Each show() from hidden makes a new panel with new content; a closed panel is never
// shown again. A show() during the fade-out keeps the panel: the fade stops and the bar is opaque again.
//
// Created once by the application (create(), so its tasks and the content's callback hold it weakly)
// and kept for the process. Main thread only; every delay is measured on the loop's continuous clock.
#pragma once

#include "Platform/Async/MainLoop.h"
#include "Platform/Async/Task.h"
#include "Platform/Async/TaskHandle.h"
#include "TavrinMac/Shell/FloatingBarPanel.h"
#include "TavrinMac/Shell/Size.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace TavrinMac {

class AccessibilitySettings;
class MacRecordingCoordinator;
class ScreenInfo;

class FloatingBarWindow : public std::enable_shared_from_this<FloatingBarWindow> {
    struct Token { };

public:
    // What a new panel shows: the bar's content over `coordinator`, reporting its wanted size through
    // `onExpansionChange` (once when first shown, then on every change).
    struct PanelContent {
        std::shared_ptr<MacRecordingCoordinator> coordinator;
        std::function<void(bool)> onExpansionChange;
    };
    // Makes a panel at the origin, compact, hidden, with the content in it.
    using PanelFactory = std::function<std::shared_ptr<FloatingBarPanel>(PanelContent)>;

    struct Environment {
        Platform::Async::MainLoop& loop;
        const ScreenInfo& screens;
        const AccessibilitySettings& accessibility;
        PanelFactory makePanel;
    };

    static constexpr Size compactSize { 160, 44 };
    static constexpr Size expandedSize { 300, 80 };
    // The gap between the bar's bottom edge and the bottom of the usable area.
    static constexpr double bottomMargin = 24;
    static constexpr auto fadeInDuration = std::chrono::milliseconds(200);
    static constexpr auto fadeOutDuration = std::chrono::milliseconds(300);
    static constexpr auto resizeDuration = std::chrono::milliseconds(250);

    static std::shared_ptr<FloatingBarWindow> create(Environment environment);
    FloatingBarWindow(Token, Environment environment);
    FloatingBarWindow(const FloatingBarWindow&) = delete;
    FloatingBarWindow& operator=(const FloatingBarWindow&) = delete;

    // Makes the bar visible (or keeps it visible) and cancels a pending dismissal. A new panel is centred
    // on the usable area of the screen under the pointer, its bottom 24 above the area's bottom, and fades
    // in over 0.2 s. During a fade-out the fade stops and the same panel is opaque again.
    void show(std::shared_ptr<MacRecordingCoordinator> coordinator);
    // Fades the bar out over 0.3 s and then closes it; cancels a pending dismissal.
    void hide();
    // Replaces any pending dismissal with one that hides the bar after `seconds` (NaN and negatives
    // count as 0, anything above a day as a day).
    void scheduleDismiss(double seconds);
    // The content's size wish: expanded is 300 x 80, compact 160 x 44. The bar keeps its centre and its
    // bottom edge and stays inside the usable area (the left and the bottom edge win); animated over
    // 0.25 s, or at once under Reduce Motion.
    void setExpanded(bool expanded);

    bool isExpanded() const { return m_isExpanded; }
    // The panel on screen, or null while the bar is hidden.
    const std::shared_ptr<FloatingBarPanel>& panel() const { return m_panel; }
    bool hasPendingDismissal() const { return static_cast<bool>(m_dismissTask); }
    bool isFadingOut() const { return m_fadeOut.has_value(); }

private:
    static Platform::Async::Task<void> dismissLater(
        std::weak_ptr<FloatingBarWindow> window, Platform::Async::MainLoop& loop, Platform::Async::Duration delay);
    void cancelDismissal();
    void finishFadeOut(const std::shared_ptr<FloatingBarPanel>& faded);

    Platform::Async::MainLoop& m_loop;
    const ScreenInfo& m_screens;
    const AccessibilitySettings& m_accessibility;
    PanelFactory m_makePanel;

    std::shared_ptr<FloatingBarPanel> m_panel;
    Platform::Async::TaskHandle m_dismissTask;
    bool m_isExpanded = false;
    // The running fade-out's completion timer.
    std::optional<Platform::Async::TimerId> m_fadeOut;
};

} // namespace TavrinMac
