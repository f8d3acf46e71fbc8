// Palette.h - the design system's twelve colour tokens; views never use colour literals.
#pragma once

#include "TavrinMac/Design/DynamicColor.h"

namespace TavrinMac::Palette {

namespace detail {
    constexpr DynamicColor token(std::uint32_t light, std::uint32_t dark)
    {
        return { Color::fromHex(std::uint64_t(light)), Color::fromHex(std::uint64_t(dark)) };
    }
} // namespace detail

// Background of windows, panels and the popover; the grain's base colour.
inline constexpr DynamicColor paper = detail::token(0xF5F2EC, 0x1A1A18);
// Raised surfaces: cards, fields.
inline constexpr DynamicColor card = detail::token(0xFFFFFF, 0x2E2E2C);
// Primary text and symbols; a pressed bar button.
inline constexpr DynamicColor ink = detail::token(0x1A1A18, 0xF0EDE5);
inline constexpr DynamicColor inkSecondary = detail::token(0x494946, 0xC8C8C5);
inline constexpr DynamicColor inkTertiary = detail::token(0x656562, 0xA1A19E);
// Muted symbols: the resting tint of several bar buttons.
inline constexpr DynamicColor inkMuted = detail::token(0x6B6B68, 0x9A9A97);
inline constexpr DynamicColor recording = detail::token(0xD42A16, 0xFA3F29);
inline constexpr DynamicColor danger = detail::token(0xC02614, 0xFF7A6A);
inline constexpr DynamicColor success = detail::token(0x1AA167, 0x1AA167);
inline constexpr DynamicColor successText = detail::token(0x0F6F45, 0x3FC98A);
// Hairlines; the first line of the double rule.
inline constexpr DynamicColor rule = detail::token(0xC9C5BE, 0x4A4A46);
// The second line of the double rule.
inline constexpr DynamicColor ruleHighlight = detail::token(0xFFFEFA, 0x0F0F0E);

} // namespace TavrinMac::Palette
