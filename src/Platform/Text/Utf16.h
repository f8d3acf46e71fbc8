// Utf16.h - UTF-16 text and its scalars: offsets and lengths counted in UTF-16 code units, as text ranges
// of the application are specified.
//
// Conversions follow ICU: a malformed UTF-8 sequence becomes U+FFFD, an unpaired surrogate is written as
// U+FFFD. Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Platform::Text {

std::u16string utf16(std::string_view utf8);
std::string utf8(std::u16string_view utf16);
// Appends the UTF-8 form of `utf16` to `out`.
void appendUtf8(std::string& out, std::u16string_view utf16);

// The scalar whose code units include `index` (a lone surrogate is returned as it is); `index` must be
// inside the text.
char32_t scalarAt(std::u16string_view text, std::size_t index);
// The index after the scalar that starts at `index`.
std::size_t nextScalarIndex(std::u16string_view text, std::size_t index);
// The index where the scalar before `index` starts; 0 at the start.
std::size_t previousScalarIndex(std::u16string_view text, std::size_t index);
// Appends `scalar` in UTF-16.
void appendScalar(std::u16string& text, char32_t scalar);

} // namespace Platform::Text
