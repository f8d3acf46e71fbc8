// FakeFloatingBarPanel.h - a floating-bar panel that records what its controller asked of it: frames with
// their animation times, opacity settings and fades, ordering to the front and closing. Main thread.
#pragma once

#include "TavrinMac/Shell/FloatingBarPanel.h"
#include "TavrinMac/Shell/FloatingBarWindow.h"

#include <memory>
#include <vector>

namespace TavrinMac {

class FakeFloatingBarPanel final : public FloatingBarPanel {
public:
    struct FrameChange {
        Rect frame;
        Platform::Async::Duration duration;
        friend bool operator==(const FrameChange&, const FrameChange&) = default;
    };
    struct Fade {
        double target;
        Platform::Async::Duration duration;
        friend bool operator==(const Fade&, const Fade&) = default;
    };

    explicit FakeFloatingBarPanel(FloatingBarWindow::PanelContent content)
        : content(std::move(content))
    {
    }

    Rect frame() const override { return m_frame; }
    void setFrame(Rect frame, Platform::Async::Duration duration) override
    {
        m_frame = frame;
        frameChanges.push_back({ frame, duration });
    }
    void setOpacity(double value) override
    {
        opacity = value;
        fading.reset();
    }
    void animateOpacity(double target, Platform::Async::Duration duration) override
    {
        fades.push_back({ target, duration });
        fading = fades.back();
    }
    void orderFront() override { ++orderedFront; }
    void close() override { ++closed; }

    // The user dragged the panel.
    void drag(Rect frame) { m_frame = frame; }

    FloatingBarWindow::PanelContent content;
    std::vector<FrameChange> frameChanges;
    std::vector<Fade> fades;
    // The opacity last set at once, and the fade running since (ended by the next setOpacity()).
    double opacity = 1;
    std::optional<Fade> fading;
    int orderedFront = 0;
    int closed = 0;

private:
    Rect m_frame;
};

// A panel factory that keeps every panel it made.
struct FakePanelFactory {
    std::shared_ptr<std::vector<std::shared_ptr<FakeFloatingBarPanel>>> made
        = std::make_shared<std::vector<std::shared_ptr<FakeFloatingBarPanel>>>();

    FloatingBarWindow::PanelFactory factory() const
    {
        return [made = made](FloatingBarWindow::PanelContent content) -> std::shared_ptr<FloatingBarPanel> {
            made->push_back(std::make_shared<FakeFloatingBarPanel>(std::move(content)));
            return made->back();
        };
    }
};

} // namespace TavrinMac
