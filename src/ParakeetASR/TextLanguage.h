// TextLanguage.h - the name the recogniser gives the dominant language of a recognised text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ParakeetASR {

// "english", "russian", "chinese" (simplified or traditional), "japanese", "korean", "german",
// "french", "italian", "spanish" or "portuguese" for a text in that language; "english" for a text in
// any other language; nothing when no language can be recognised (no letters, invalid UTF-8). Any
// thread.
std::optional<std::string> textLanguageName(std::string_view text);

} // namespace ParakeetASR
