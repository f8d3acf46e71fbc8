// PreferencesFile.h - the JSON form of a preferences file, shared by FilePreferences and its tests.
//
// The file is one JSON object, key -> value. Text, flags, integers, doubles, lists and maps map to
// their JSON kinds; raw data is the object {"$data": "<base64>"}, and a map key that starts with
// '$' is written with one more '$' so no map can be mistaken for data. Pure functions; any thread.
#pragma once

#include "Platform/Foundation/PreferenceValue.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace Platform::Preferences::PreferencesFile {

using Values = std::map<std::string, Foundation::PreferenceValue, std::less<>>;

// Pretty-printed JSON. Non-finite doubles, which JSON cannot hold, are left out. Invalid UTF-8 in
// text is replaced, never an error.
std::string encode(const Values& values);

// The values of a preferences file; nothing when the text is not JSON or not a JSON object.
// Entries JSON cannot map back (null, bad base64, nesting deeper than 64 levels) are skipped.
std::optional<Values> decode(std::string_view text);

std::string base64Encode(const Foundation::PreferenceData& bytes);
// Standard alphabet with padding; nothing for any other input.
std::optional<Foundation::PreferenceData> base64Decode(std::string_view text);

} // namespace Platform::Preferences::PreferencesFile
