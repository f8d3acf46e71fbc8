// CharacterProperties.h - Unicode properties of single scalars. Pure; any thread.
#pragma once

namespace Platform::Text {

// Alphabetic, or with a numeric type (digits, numerals, fractions).
bool isLetterOrNumber(char32_t scalar);

} // namespace Platform::Text
