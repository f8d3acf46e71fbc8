// ScriptMajority.h - guesses a text's language from the script most of its letters are written in, for the
// scripts written without spaces between words. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Platform::Text {

// When more than half of the letters are Han, Hiragana or Katakana: "ja" if at least a tenth of those are
// kana, else "zh"; "th", "lo" or "my" when more than half are Thai, Lao or
// Myanmar; nothing for every other text (other scripts, no majority, no letters). Characters of the common
// and inherited scripts (digits, punctuation, spaces, marks) are not counted; invalid UTF-8 counts as such.
std::optional<std::string> scriptMajorityLanguage(std::string_view utf8);

} // namespace Platform::Text
