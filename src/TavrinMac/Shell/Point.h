// Point.h - a position in device-independent pixels, y growing downwards (the desktop's screen coordinates).
#pragma once

namespace TavrinMac {

struct Point {
    double x = 0;
    double y = 0;

    friend bool operator==(const Point&, const Point&) = default;
};

} // namespace TavrinMac
