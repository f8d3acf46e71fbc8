// JsonCoder.h - the JSON forms of the engine's records, one coder per value type.
//
// JsonCoder<T>::encode / decode give T's form. Records provide `toJson()` and a static `fromJson()`
// and need nothing else; scalars, lists, optionals and id-keyed maps are coded here. Objects keep
// their keys in insertion order (nlohmann::ordered_json), so encoded records list their fields in
// field order. Decoding is strict: a missing required key, a value of another JSON type, a
// fractional number for an integer or a number that does not fit fails with JsonCodingError; keys
// that are not asked for are ignored. Encoding a number that is not finite fails as well. Pure; any
// thread.
#pragma once

#include "CorvaneCore/JsonCodingError.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CorvaneCore {

using Json = nlohmann::ordered_json;

template <class T> struct JsonCoder {
    static Json encode(const T& value) { return value.toJson(); }
    static T decode(const Json& json) { return T::fromJson(json); }
};

template <> struct JsonCoder<bool> {
    static Json encode(bool value) { return value; }
    static bool decode(const Json& json);
};

template <> struct JsonCoder<std::int64_t> {
    static Json encode(std::int64_t value) { return value; }
    static std::int64_t decode(const Json& json);
};

template <> struct JsonCoder<float> {
    // The shortest decimal that reads back as the same float ("0.2", not "0.20000000298...").
    static Json encode(float value);
    static float decode(const Json& json);
};

template <> struct JsonCoder<double> {
    static Json encode(double value);
    static double decode(const Json& json);
};

template <> struct JsonCoder<std::string> {
    static Json encode(const std::string& value) { return value; }
    static std::string decode(const Json& json);
};

template <class T> struct JsonCoder<std::vector<T>> {
    static Json encode(const std::vector<T>& values)
    {
        Json array = Json::array();
        for (const T& value : values)
            array.push_back(JsonCoder<T>::encode(value));
        return array;
    }
    static std::vector<T> decode(const Json& json);
};

// A map keyed by integers is an object whose keys are the integers in decimal.
template <class T> struct JsonCoder<std::map<std::int64_t, T>> {
    static Json encode(const std::map<std::int64_t, T>& values)
    {
        Json object = Json::object();
        for (const auto& [key, value] : values)
            object[std::to_string(key)] = JsonCoder<T>::encode(value);
        return object;
    }
    static std::map<std::int64_t, T> decode(const Json& json);
};

namespace detail {

    [[noreturn]] void throwTypeMismatch(std::string_view expected, const Json& json);
    std::int64_t decodeIntegerKey(const std::string& key);

} // namespace detail

template <class T> std::vector<T> JsonCoder<std::vector<T>>::decode(const Json& json)
{
    if (!json.is_array())
        detail::throwTypeMismatch("an array", json);
    std::vector<T> values;
    values.reserve(json.size());
    for (const Json& element : json)
        values.push_back(JsonCoder<T>::decode(element));
    return values;
}

template <class T> std::map<std::int64_t, T> JsonCoder<std::map<std::int64_t, T>>::decode(const Json& json)
{
    if (!json.is_object())
        detail::throwTypeMismatch("an object", json);
    std::map<std::int64_t, T> values;
    for (const auto& [key, value] : json.items())
        values[detail::decodeIntegerKey(key)] = JsonCoder<T>::decode(value);
    return values;
}

// Keyed-object helpers for records.

// Fails with typeMismatch unless `json` is an object.
void requireJsonObject(const Json& json);

template <class T> void encodeJsonKey(Json& object, const char* key, const T& value)
{
    object[key] = JsonCoder<T>::encode(value);
}

// An absent value leaves the key out.
template <class T> void encodeJsonKey(Json& object, const char* key, const std::optional<T>& value)
{
    if (value)
        object[key] = JsonCoder<T>::encode(*value);
}

// The value under `key`; keyNotFound when the key is missing (a null value is a type mismatch).
template <class T> T decodeJsonKey(const Json& object, const char* key)
{
    requireJsonObject(object);
    auto found = object.find(key);
    if (found == object.end())
        throw JsonCodingError(
            JsonCodingError::Kind::keyNotFound, std::string("No value associated with key \"") + key + "\".");
    return JsonCoder<T>::decode(*found);
}

// The value under `key`, or nothing when the key is missing or null.
template <class T> std::optional<T> decodeJsonKeyIfPresent(const Json& object, const char* key)
{
    requireJsonObject(object);
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    return JsonCoder<T>::decode(*found);
}

} // namespace CorvaneCore
