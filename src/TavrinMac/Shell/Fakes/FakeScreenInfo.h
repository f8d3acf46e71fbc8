// FakeScreenInfo.h - screens and a pointer the test sets; tells the subscriber when the test says the
// displays changed. Main thread.
#pragma once

#include "TavrinMac/Shell/ScreenInfo.h"

namespace TavrinMac {

class FakeScreenInfo final : public ScreenInfo {
public:
    std::vector<Screen> displays;
    // Index into `displays` of the primary display; none means no main display.
    std::optional<std::size_t> mainIndex = 0;
    Point pointer;

    std::vector<Screen> screens() const override { return displays; }
    std::optional<Screen> mainScreen() const override;
    Point pointerLocation() const override { return pointer; }
    void setOnScreensChanged(std::function<void()> callback) override { m_onChanged = std::move(callback); }

    // Tells the subscriber that the displays changed.
    void announceChange() const;
    bool hasSubscriber() const { return static_cast<bool>(m_onChanged); }

private:
    std::function<void()> m_onChanged;
};

} // namespace TavrinMac
