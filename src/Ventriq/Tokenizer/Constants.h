// Constants.h - the Whisper engine's fixed values: the language table, defaults, punctuation sets for word
// timings, and names of the model hub and its configuration file.
//
// The tables are built once, on first use (thread-safe), and never change; everything else is a plain value.
#pragma once

#include "Platform/Hub/HubClient.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace Ventriq::Constants {

// Language name (lower-case ASCII) to the code of its language token; 112 names, several sharing a code.
const std::map<std::string, std::string>& languageCodesByName();
// The distinct codes of languageCodesByName (100).
const std::set<std::string>& languageCodes();

inline constexpr std::string_view defaultLanguageCode = "en";
inline constexpr std::int64_t defaultSampleLength = 224;
inline constexpr std::int64_t defaultAudioReadFrameCount = 1'323'000;
// 30 s at 16,000 Hz.
inline constexpr std::int64_t defaultWindowSamples = 480'000;

// UTF-8; each character is one member of the set. Merged into the following word.
inline constexpr std::string_view leadingPunctuation = "\"'\u201C\u00A1\u00BF([{-";
// UTF-8; each character is one member of the set. Merged into the preceding word.
inline constexpr std::string_view trailingPunctuation = "\"'.\u3002,\uFF0C!\uFF01?\uFF1F:\uFF1A\u201D)]}\u3001";

inline constexpr std::string_view modelSupportConfigFileName = "config.json";
// The hub client's own default, so the engine and the application ask one hub.
inline constexpr std::string_view defaultModelEndpoint = Platform::Hub::HubClient::defaultEndpoint;
// The repository searched when a configuration names none: one folder per model variant.
inline constexpr std::string_view defaultModelRepository = "tavrin/ventriq-models";

// The code of the vocabulary's language token for a locale's language code: the vocabulary spells a few
// languages of the table its own way ("nb" Norwegian Bokmal is "no", "jv" Javanese is "jw", "fil" is
// "tl") and ISO's withdrawn codes ("iw", "in", "ji", "mo") have successors; any other code comes back
// as it is, lower-cased.
std::string vocabularyLanguageCode(std::string_view localeCode);

// The characters trimmed from a language token's text: "<|en|>" gives "en".
inline constexpr std::string_view tokenDelimiterCharacters = "<|>";

} // namespace Ventriq::Constants
