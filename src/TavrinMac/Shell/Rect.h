// Rect.h - a rectangle in screen coordinates: origin at its top left, y growing downwards.
#pragma once

#include "TavrinMac/Shell/Point.h"
#include "TavrinMac/Shell/Size.h"

#include <algorithm>

namespace TavrinMac {

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double maxX() const { return x + width; }
    double midX() const { return x + width * 0.5; }
    double minY() const { return y; }
    double maxY() const { return y + height; }
    double midY() const { return y + height * 0.5; }
    Size size() const { return { width, height }; }

    // The pointer-in-rectangle test: the left and top edges belong to the rectangle, the right and bottom
    // edges to its neighbours.
    bool contains(Point point) const
    {
        return point.x >= minX() && point.x < maxX() && point.y >= minY() && point.y < maxY();
    }

    // The area this rectangle shares with `other`; 0 when they do not overlap.
    double intersectionArea(const Rect& other) const
    {
        const double w = std::min(maxX(), other.maxX()) - std::max(minX(), other.minX());
        const double h = std::min(maxY(), other.maxY()) - std::max(minY(), other.minY());
        return w > 0 && h > 0 ? w * h : 0;
    }

    friend bool operator==(const Rect&, const Rect&) = default;
};

} // namespace TavrinMac
