// Size.h - a width and a height in device-independent pixels.
#pragma once

namespace TavrinMac {

struct Size {
    double width = 0;
    double height = 0;

    friend bool operator==(const Size&, const Size&) = default;
};

} // namespace TavrinMac
