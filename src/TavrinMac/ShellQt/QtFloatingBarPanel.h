// QtFloatingBarPanel.h - the floating bar's window: a frameless tool window above the others that never
// takes the focus or activates the application, on every workspace and off the taskbar, translucent
// (a rounded mask where no compositor runs), dragged by its background, fading on its window opacity.
//
// Owns the content widget it shows, which fills it. Main thread; closing deletes the window.
#pragma once

#include "TavrinMac/Shell/FloatingBarPanel.h"
#include "TavrinMac/Shell/FloatingBarWindow.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QPropertyAnimation;

namespace TavrinMac {

class DesignEnvironment;

class QtFloatingBarPanel final : public FloatingBarPanel {
public:
    // The panel's window: hidden, at the origin, compact, showing `content`.
    QtFloatingBarPanel(QWidget* content, const DesignEnvironment& design);
    ~QtFloatingBarPanel() override;

    Rect frame() const override;
    void setFrame(Rect frame, Platform::Async::Duration duration) override;
    void setOpacity(double opacity) override;
    void animateOpacity(double target, Platform::Async::Duration duration) override;
    void orderFront() override;
    void close() override;

    // The top-level window; null once closed.
    QWidget* window() const { return m_window; }
    bool isClosed() const { return !m_window; }

    // A factory for FloatingBarWindow: each panel shows the content `makeContent` builds for it.
    static FloatingBarWindow::PanelFactory factory(
        std::function<QWidget*(FloatingBarWindow::PanelContent)> makeContent, const DesignEnvironment& design);

private:
    QPointer<QWidget> m_window;
    QPointer<QPropertyAnimation> m_fade;
    QPointer<QPropertyAnimation> m_move;
    const DesignEnvironment& m_design;
};

} // namespace TavrinMac
