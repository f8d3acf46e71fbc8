// ScreenInfo.cpp - the screen-finding rules shared by the floating bar, the main window and the grain.
#include "TavrinMac/Shell/ScreenInfo.h"

namespace TavrinMac {

ScreenInfo::~ScreenInfo() = default;

std::optional<Screen> screenUnderMouse(const ScreenInfo& info)
{
    const Point pointer = info.pointerLocation();
    for (Screen& screen : info.screens()) {
        if (screen.frame.contains(pointer))
            return std::move(screen);
    }
    return info.mainScreen();
}

std::optional<Screen> screenShowing(const ScreenInfo& info, const Rect& frame)
{
    std::optional<Screen> best;
    double bestArea = 0;
    for (Screen& screen : info.screens()) {
        const double area = screen.frame.intersectionArea(frame);
        if (area > bestArea) {
            bestArea = area;
            best = std::move(screen);
        }
    }
    return best ? best : info.mainScreen();
}

double mainScreenScale(const ScreenInfo& info)
{
    const std::optional<Screen> main = info.mainScreen();
    return main ? main->scale : 2.0;
}

} // namespace TavrinMac
