// Normalization.h - canonical composition (NFC) of Unicode text.
//
// When ICU's normalisation data cannot be loaded the text comes back unchanged. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace Platform::Text {

std::string normalizedNFC(std::string_view utf8);
std::u16string normalizedNFC(std::u16string_view utf16);

} // namespace Platform::Text
