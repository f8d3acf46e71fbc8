// BarPanelPlaceholder.h - a floating bar panel that keeps its frame and opacity but shows nothing; the
// application uses it until the floating bar's own panel is wired in.
#pragma once

#include "TavrinMac/Shell/FloatingBarPanel.h"

namespace TavrinMac {

class BarPanelPlaceholder final : public FloatingBarPanel {
public:
    Rect frame() const override { return m_frame; }
    void setFrame(Rect frame, Platform::Async::Duration) override { m_frame = frame; }
    void setOpacity(double opacity) override { m_opacity = opacity; }
    void animateOpacity(double target, Platform::Async::Duration) override { m_opacity = target; }
    void orderFront() override { }
    void close() override { }

    double opacity() const { return m_opacity; }

private:
    Rect m_frame;
    double m_opacity = 0;
};

} // namespace TavrinMac
