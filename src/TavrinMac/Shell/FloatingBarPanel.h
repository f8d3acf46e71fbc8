// FloatingBarPanel.h - the floating bar's window as its controller drives it: a frameless, non-focusable
// panel above other windows that shows the bar's content.
//
// The widget side implements it; tests fake it. The controller times every fade itself on the main
// loop, so an implementation only animates what it is told and reports nothing back. Main thread only.
#pragma once

#include "Platform/Async/Clocks.h"
#include "TavrinMac/Shell/Rect.h"

namespace TavrinMac {

class FloatingBarPanel {
public:
    virtual ~FloatingBarPanel();

    // The panel's frame in the desktop's coordinates (where the user may have dragged it).
    virtual Rect frame() const = 0;
    // Moves and resizes the panel: at once when `duration` is zero, else eased in and out over it.
    virtual void setFrame(Rect frame, Platform::Async::Duration duration) = 0;
    // Sets the opacity at once, ending any opacity animation.
    virtual void setOpacity(double opacity) = 0;
    // Animates the opacity from its current value to `target` over `duration`.
    virtual void animateOpacity(double target, Platform::Async::Duration duration) = 0;
    // Shows the panel above other windows without activating the application or taking the focus.
    virtual void orderFront() = 0;
    // Closes the panel for good; it is never shown again.
    virtual void close() = 0;
};

} // namespace TavrinMac
