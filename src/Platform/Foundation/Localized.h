// Localized.h - the one place where user-facing texts are translated.
//
// Texts are looked up by their English form; until translations exist the English text is the
// result. Placeholders "%@" in a key are filled in order by the overload with arguments. Any thread.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace Platform::Foundation {

// The text for `key` in the user's language (the English key for now).
std::string localized(std::string_view key);

// localized(key) with each "%@" replaced by the next argument; missing arguments leave "%@" as is,
// extra ones are ignored.
std::string localized(std::string_view key, std::initializer_list<std::string_view> arguments);

} // namespace Platform::Foundation
