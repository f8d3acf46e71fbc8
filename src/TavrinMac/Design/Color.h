// Color.h - an opaque sRGB colour, and how the design tokens write one: six hexadecimal digits.
#pragma once

#include <cstdint>
#include <string_view>

namespace TavrinMac {

struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    // Red from bits 16-23, green from 8-15, blue from 0-7; higher bits are ignored.
    static constexpr Color fromHex(std::uint64_t value)
    {
        return { static_cast<std::uint8_t>((value >> 16) & 0xFF), static_cast<std::uint8_t>((value >> 8) & 0xFF),
            static_cast<std::uint8_t>(value & 0xFF) };
    }
    // Reads `text` as a hexadecimal number the way a text scanner does: leading white space skipped, an
    // optional "0x", digits up to the first non-digit (a value too large saturates). No digit gives black.
    static Color fromHex(std::string_view text);

    // Components in [0, 1]: the byte divided by 255.
    double redF() const { return red / 255.0; }
    double greenF() const { return green / 255.0; }
    double blueF() const { return blue / 255.0; }
    // 0xRRGGBB.
    constexpr std::uint32_t rgb() const { return (std::uint32_t(red) << 16) | (std::uint32_t(green) << 8) | blue; }

    friend constexpr bool operator==(const Color&, const Color&) = default;
};

} // namespace TavrinMac
