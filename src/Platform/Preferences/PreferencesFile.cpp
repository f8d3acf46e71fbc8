// PreferencesFile.cpp - JSON encoding and decoding of preference values.
#include "Platform/Preferences/PreferencesFile.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace Platform::Preferences::PreferencesFile {

using Platform::Foundation::PreferenceData;
using Platform::Foundation::PreferenceList;
using Platform::Foundation::PreferenceMap;
using Platform::Foundation::PreferenceValue;

namespace {

    using Json = nlohmann::json;

    // An object whose single key is this one stands for binary data, since JSON has no byte type
    // of its own.
    constexpr std::string_view dataKey = "$data";
    // Bounds the recursion of fromJson(), so deeply nested input cannot exhaust the stack through
    // it.
    constexpr int maximumDepth = 64;

    // Prefixing each key that starts with a dollar sign keeps a user's map from looking like the
    // binary marker: "$data" is stored as "$$data". Keys that already start with two dollars gain
    // a third, so unescapeKey() restores them exactly by removing one.
    std::string escapeKey(const std::string& key) { return key.starts_with('$') ? "$" + key : key; }
    std::string unescapeKey(const std::string& key) { return key.starts_with("$$") ? key.substr(1) : key; }

    // Converts recursively by the type held in the variant. No value means the entry cannot be
    // expressed in JSON, and the caller leaves it out.
    std::optional<Json> toJson(const PreferenceValue& value)
    {
        return std::visit(
            [](const auto& stored) -> std::optional<Json> {
                using T = std::decay_t<decltype(stored)>;
                if constexpr (std::is_same_v<T, double>) {
                    // JSON has no NaN or infinity. In a list, the skipped element closes the gap:
                    // 1.0, NaN, 2.0 is stored as two elements.
                    if (!std::isfinite(stored))
                        return std::nullopt;
                    return Json(stored);
                } else if constexpr (std::is_same_v<T, PreferenceList>) {
                    // Starting from an explicit array makes an empty list come out as [] rather
                    // than null; the map branch does the same with {}.
                    Json array = Json::array();
                    for (const auto& element : stored) {
                        if (auto json = toJson(element))
                            array.push_back(std::move(*json));
                    }
                    return array;
                } else if constexpr (std::is_same_v<T, PreferenceMap>) {
                    Json object = Json::object();
                    for (const auto& [key, element] : stored) {
                        if (auto json = toJson(element))
                            object[escapeKey(key)] = std::move(*json);
                    }
                    return object;
                } else if constexpr (std::is_same_v<T, PreferenceData>) {
                    // The nested braces build an object with one entry, not an array of two
                    // strings.
                    return Json { { std::string(dataKey), base64Encode(stored) } };
                } else {
                    return Json(stored);
                }
            },
            value.storage());
    }

    // The inverse of toJson(). No value means this element is dropped by its container, while its
    // siblings are kept. The values directly under the root have depth 1, and one at depth 65 is
    // dropped.
    std::optional<PreferenceValue> fromJson(const Json& json, int depth)
    {
        if (depth > maximumDepth)
            return std::nullopt;
        switch (json.type()) {
        case Json::value_t::string:
            return PreferenceValue(json.get<std::string>());
        case Json::value_t::boolean:
            return PreferenceValue(json.get<bool>());
        case Json::value_t::number_integer:
            return PreferenceValue(static_cast<long long>(json.get<std::int64_t>()));
        // The parser reports non-negative integers as unsigned, so ordinary positive numbers
        // arrive here. Up to 9223372036854775807 they stay integers; 9223372036854775808 no longer
        // fits and becomes a double.
        case Json::value_t::number_unsigned: {
            auto value = json.get<std::uint64_t>();
            if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return PreferenceValue(static_cast<long long>(value));
            return PreferenceValue(static_cast<double>(value));
        }
        case Json::value_t::number_float:
            return PreferenceValue(json.get<double>());
        case Json::value_t::array: {
            PreferenceList list;
            for (const auto& element : json) {
                if (auto value = fromJson(element, depth + 1))
                    list.push_back(std::move(*value));
            }
            return PreferenceValue(std::move(list));
        }
        case Json::value_t::object: {
            // Only an object with exactly this one key is binary data; with a second key beside
            // it, it is read as a normal map. A marker whose value is not a string, or not valid
            // base64, yields no value instead of falling back to a map.
            if (json.size() == 1 && json.begin().key() == dataKey) {
                if (!json.begin()->is_string())
                    return std::nullopt;
                if (auto bytes = base64Decode(json.begin()->get_ref<const std::string&>()))
                    return PreferenceValue(std::move(*bytes));
                return std::nullopt;
            }
            PreferenceMap map;
            for (const auto& [key, element] : json.items()) {
                if (auto value = fromJson(element, depth + 1))
                    map.insert_or_assign(unescapeKey(key), std::move(*value));
            }
            return PreferenceValue(std::move(map));
        }
        case Json::value_t::null:
        case Json::value_t::binary:
        case Json::value_t::discarded:
            return std::nullopt;
        }
        return std::nullopt;
    }

    constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

    // Maps a base64 character to its 6-bit value, the inverse of indexing alphabet. Anything else
    // gives -1, including '=', which base64Decode() handles itself where padding is allowed.
    int sextet(char c)
    {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    }

} // namespace

// Top-level keys are written without escaping, and decode() reads them back the same way. That is
// unambiguous because the root is never taken for binary data.
std::string encode(const Values& values)
{
    Json root = Json::object();
    for (const auto& [key, value] : values) {
        if (auto json = toJson(value))
            root[key] = std::move(*json);
    }
    // With the replace handler, invalid UTF-8 in a string becomes the replacement character; the
    // default handler would throw out of the call that changed a preference.
    return root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// No value means the text as a whole is unusable, which makes FilePreferences move the file aside.
// An empty object is valid and gives empty values, and a single unusable entry is merely skipped.
std::optional<Values> decode(std::string_view text)
{
    // With exceptions off, a syntax error comes back as a discarded value, tested next.
    Json root = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded() || !root.is_object())
        return std::nullopt;
    Values values;
    for (const auto& [key, element] : root.items()) {
        if (auto value = fromJson(element, 1))
            values.insert_or_assign(key, std::move(*value));
    }
    return values;
}

std::string base64Encode(const PreferenceData& bytes)
{
    std::string text;
    // Every started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for fewer than two bytes. Bytes
    // 1, 2, 3 form 0x010203, which splits into 0, 16, 8, 3 and gives "AQID".
    for (; i + 2 < bytes.size(); i += 3) {
        std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        text += alphabet[(group >> 6) & 63];
        text += alphabet[group & 63];
    }
    // One or two bytes remain, placed at the top of the group with zero bits below. The single
    // byte 255 gives 63 and 48, so "/w=="; two such bytes give "//8=".
    if (std::size_t rest = bytes.size() - i; rest > 0) {
        std::uint32_t group = bytes[i] << 16;
        if (rest == 2)
            group |= bytes[i + 1] << 8;
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        text += rest == 2 ? alphabet[(group >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

// Strict decoding: unpadded text, whitespace and characters outside the alphabet are all refused.
// Empty text gives empty data.
std::optional<PreferenceData> base64Decode(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    PreferenceData bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int padding = 0;
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            char c = text[i + j];
            // Padding counts only as the third or fourth character of the final group; anywhere
            // else '=' reaches sextet() and is refused. The shift keeps the earlier bits in their
            // places.
            if (c == '=' && last && j >= 2) {
                ++padding;
                group <<= 6;
                continue;
            }
            int value = sextet(c);
            // The padding test refuses a character after '=', as in "AB=C".
            if (value < 0 || padding > 0)
                return std::nullopt;
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        // Each '=' removes one byte from the end: "/w==" rebuilds 0xFF0000 with padding 2, so only
        // 255 is stored. The casts keep the low eight bits of each shifted value.
        bytes.push_back(static_cast<std::uint8_t>(group >> 16));
        if (padding < 2)
            bytes.push_back(static_cast<std::uint8_t>(group >> 8));
        if (padding < 1)
            bytes.push_back(static_cast<std::uint8_t>(group));
    }
    return bytes;
}

} // namespace Platform::Preferences::PreferencesFile
