// FontToken.h - a font of the design system: the desktop's general or fixed font at a pixel size and,
// unless left to the desktop, a weight.
#pragma once

#include <optional>

namespace TavrinMac {

struct FontToken {
    enum class Weight { light, regular, medium };
    enum class Design { standard, monospaced };

    double pointSize = 13;
    // None: no weight is given (symbols), which differs from regular.
    std::optional<Weight> weight;
    Design design = Design::standard;

    friend constexpr bool operator==(const FontToken&, const FontToken&) = default;
};

} // namespace TavrinMac
