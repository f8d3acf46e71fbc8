// Trimming.h - a text without the white space and line breaks at its ends, as recognised text is kept.
#pragma once

#include <string>

namespace TavrinMac {

// `text` without the Unicode white space and line breaks at either end (invalid UTF-8 is kept as it is).
std::string trimmingWhitespaceAndNewlines(const std::string& text);

} // namespace TavrinMac
