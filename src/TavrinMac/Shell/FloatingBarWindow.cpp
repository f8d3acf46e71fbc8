// FloatingBarWindow.cpp - the bar's panel lifecycle: show, hide with fade, timed dismissal, resizing.
#include "TavrinMac/Shell/FloatingBarWindow.h"

#include "Platform/Async/SleepFor.h"
#include "TavrinMac/Shell/AccessibilitySettings.h"
#include "TavrinMac/Shell/ScreenInfo.h"
#include "TavrinMac/Shell/ShellNumbers.h"

#include <algorithm>

namespace TavrinMac {

using Platform::Async::Duration;
using Platform::Async::Task;

std::shared_ptr<FloatingBarWindow> FloatingBarWindow::create(Environment environment)
{
    return std::make_shared<FloatingBarWindow>(Token {}, std::move(environment));
}

FloatingBarWindow::FloatingBarWindow(Token, Environment environment)
    : m_loop(environment.loop)
    , m_screens(environment.screens)
    , m_accessibility(environment.accessibility)
    , m_makePanel(std::move(environment.makePanel))
{
}

void FloatingBarWindow::cancelDismissal()
{
    m_dismissTask.cancel();
    m_dismissTask = {};
}

void FloatingBarWindow::show(std::shared_ptr<MacRecordingCoordinator> coordinator)
{
    cancelDismissal();
    if (m_panel) {
        // A panel still fading out would close under a recording dictation: keep it instead.
        if (m_fadeOut) {
            m_loop.cancel(*m_fadeOut);
            m_fadeOut.reset();
            m_panel->setOpacity(1);
        }
        return;
    }
    m_isExpanded = false;
    std::weak_ptr<FloatingBarWindow> weak = weak_from_this();
    std::shared_ptr<FloatingBarPanel> panel
        = m_makePanel({ std::move(coordinator), [weak](bool expanded) {
                           if (std::shared_ptr<FloatingBarWindow> self = weak.lock())
                               self->setExpanded(expanded);
                       } });
    Rect frame { 0, 0, compactSize.width, compactSize.height };
    if (std::optional<Screen> screen = screenUnderMouse(m_screens)) {
        const Rect& visible = screen->visibleFrame;
        frame.x = visible.midX() - frame.width * 0.5;
        frame.y = visible.maxY() - bottomMargin - frame.height;
    }
    panel->setFrame(frame, Duration::zero());
    panel->setOpacity(0);
    panel->orderFront();
    panel->animateOpacity(1, fadeInDuration);
    m_panel = std::move(panel);
}

void FloatingBarWindow::hide()
{
    cancelDismissal();
    if (!m_panel || m_fadeOut)
        return;
    m_isExpanded = false;
    m_panel->animateOpacity(0, fadeOutDuration);
    std::weak_ptr<FloatingBarWindow> weak = weak_from_this();
    m_fadeOut = m_loop.postAfter(fadeOutDuration, [weak, faded = m_panel] {
        faded->close();
        if (std::shared_ptr<FloatingBarWindow> self = weak.lock())
            self->finishFadeOut(faded);
    });
}

void FloatingBarWindow::finishFadeOut(const std::shared_ptr<FloatingBarPanel>& faded)
{
    m_fadeOut.reset();
    // Only the panel that faded is forgotten; a newer one stays.
    if (m_panel == faded)
        m_panel.reset();
}

void FloatingBarWindow::scheduleDismiss(double seconds)
{
    cancelDismissal();
    m_dismissTask
        = Platform::Async::startTask(m_loop, dismissLater(weak_from_this(), m_loop, ShellNumbers::delay(seconds)));
}

Task<void> FloatingBarWindow::dismissLater(
    std::weak_ptr<FloatingBarWindow> window, Platform::Async::MainLoop& loop, Duration delay)
{
    co_await Platform::Async::sleepFor(loop, delay);
    Platform::Async::TaskHandle self = co_await Platform::Async::currentTask();
    if (self.isCancelled())
        co_return;
    if (std::shared_ptr<FloatingBarWindow> bar = window.lock())
        bar->hide();
}

void FloatingBarWindow::setExpanded(bool expanded)
{
    if (expanded == m_isExpanded)
        return;
    m_isExpanded = expanded;
    if (!m_panel)
        return;
    const Size target = expanded ? expandedSize : compactSize;
    const Rect current = m_panel->frame();
    double x = current.midX() - target.width * 0.5;
    double y = current.maxY() - target.height;
    if (std::optional<Screen> screen = screenShowing(m_screens, current)) {
        const Rect& visible = screen->visibleFrame;
        // Applied last, the left and the bottom edge win when the bar is larger than the area.
        x = std::max(visible.minX(), std::min(x, visible.maxX() - target.width));
        y = std::min(std::max(y, visible.minY()), visible.maxY() - target.height);
    }
    const Duration duration = m_accessibility.reduceMotion() ? Duration::zero() : Duration(resizeDuration);
    m_panel->setFrame({ x, y, target.width, target.height }, duration);
}

} // namespace TavrinMac
