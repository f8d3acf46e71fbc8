// TypeScale.h - the design system's ten font tokens.
#pragma once

#include "TavrinMac/Design/FontToken.h"

namespace TavrinMac::TypeScale {

using Weight = FontToken::Weight;
using Design = FontToken::Design;

// Defines the fonts as compile-time constants of size, optional weight and design, which
// QtDesignTokens::font turns into a QFont.
inline constexpr FontToken display { 34, Weight::light, Design::standard };
inline constexpr FontToken title { 22, Weight::medium, Design::standard };
inline constexpr FontToken bodyLarge { 17, Weight::regular, Design::standard };
inline constexpr FontToken body { 15, Weight::regular, Design::standard };
inline constexpr FontToken mono { 13, Weight::regular, Design::monospaced };
inline constexpr FontToken monoCaption { 11, Weight::medium, Design::monospaced };
// Same size as mono, so emphasis changes the weight alone.
inline constexpr FontToken monoStrong { 13, Weight::medium, Design::monospaced };
// The icon tokens carry no weight, so QtDesignTokens::font skips setWeight for them. Their sizes
// match mono, body and bodyLarge.
inline constexpr FontToken iconSmall { 13, std::nullopt, Design::standard };
inline constexpr FontToken iconMedium { 15, std::nullopt, Design::standard };
inline constexpr FontToken iconLarge { 17, std::nullopt, Design::standard };

} // namespace TavrinMac::TypeScale
