// ScreenInfo.h - the displays, their usable areas and scales, and where the pointer is.
//
// Implemented over the windowing toolkit in the desktop shell and faked in tests. Main thread only.
#pragma once

#include "TavrinMac/Shell/Point.h"
#include "TavrinMac/Shell/Screen.h"

#include <functional>
#include <optional>
#include <vector>

namespace TavrinMac {

class ScreenInfo {
public:
    virtual ~ScreenInfo();

    // Every display, in the window system's order.
    virtual std::vector<Screen> screens() const = 0;
    // The primary display, or none when there is no display at all.
    virtual std::optional<Screen> mainScreen() const = 0;
    // The pointer's position in the desktop's coordinates.
    virtual Point pointerLocation() const = 0;
    // Called on the main thread after displays were added, removed, moved or rescaled. Kept until replaced.
    virtual void setOnScreensChanged(std::function<void()> callback) = 0;
};

// The first display whose frame holds the pointer, else the main display (which may be absent).
std::optional<Screen> screenUnderMouse(const ScreenInfo& info);

// The display that shows most of `frame`, else the main display (which may be absent).
std::optional<Screen> screenShowing(const ScreenInfo& info, const Rect& frame);

// The main display's scale, or 2 when there is no display.
double mainScreenScale(const ScreenInfo& info);

} // namespace TavrinMac
