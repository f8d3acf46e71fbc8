// DesignTokenAliases.h - the names the onboarding, library and settings views use for the design
// tokens, mapped onto the tokens themselves (same values, one source).
#pragma once

#include "TavrinMac/Design/Motion.h"
#include "TavrinMac/Design/Palette.h"
#include "TavrinMac/Design/TypeScale.h"

namespace TavrinMac::DesignTokenAliases {

// Binds the views' names as references to tokens of Palette, TypeScale and Motion, so a change to
// a token reaches each user of its alias. Several names differ from the token behind them, so look
// at the right-hand side before changing a colour or a size.
inline constexpr const DynamicColor& ink = Palette::ink;
inline constexpr const DynamicColor& inkSecondary = Palette::inkSecondary;
inline constexpr const DynamicColor& inkTertiary = Palette::inkTertiary;
inline constexpr const DynamicColor& inkQuiet = Palette::inkMuted;
// The paper token runs opposite to ink: 0xF5F2EC in light appearance, 0x1A1A18 in dark.
inline constexpr const DynamicColor& inkInverse = Palette::paper;
inline constexpr const DynamicColor& hairline = Palette::rule;
inline constexpr const DynamicColor& surface = Palette::card;
inline constexpr const DynamicColor& successGreen = Palette::success;
inline constexpr const DynamicColor& successText = Palette::successText;
// Shares danger itself; unlike success, it has no separate token for text.
inline constexpr const DynamicColor& errorText = Palette::danger;

inline constexpr const FontToken& displayFont = TypeScale::display;
inline constexpr const FontToken& titleFont = TypeScale::title;
// 17 pixels, two more than bodyFont.
inline constexpr const FontToken& readingFont = TypeScale::bodyLarge;
inline constexpr const FontToken& bodyFont = TypeScale::body;
inline constexpr const FontToken& iconFont = TypeScale::iconMedium;
inline constexpr const FontToken& smallIconFont = TypeScale::iconSmall;
inline constexpr const FontToken& metaFont = TypeScale::mono;
inline constexpr const FontToken& captionFont = TypeScale::monoCaption;

inline constexpr const MotionToken& standardAnimation = Motion::standard;

} // namespace TavrinMac::DesignTokenAliases
