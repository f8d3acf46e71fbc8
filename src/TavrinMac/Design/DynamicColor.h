// DynamicColor.h - a colour token: one colour for light appearances and one for dark, resolved anew
// wherever it is drawn.
#pragma once

#include "TavrinMac/Design/Color.h"

namespace TavrinMac {

struct DynamicColor {
    Color light;
    Color dark;

    constexpr Color resolved(bool isDark) const { return isDark ? dark : light; }

    friend constexpr bool operator==(const DynamicColor&, const DynamicColor&) = default;
};

} // namespace TavrinMac
