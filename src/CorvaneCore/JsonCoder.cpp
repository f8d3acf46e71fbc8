// JsonCoder.cpp - strict scalar coding shared by every record's JSON form.
#include "CorvaneCore/JsonCoder.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace CorvaneCore {

namespace detail {

    namespace {

        const char* typeName(const Json& json) { return json.type_name(); }

    } // namespace

    void throwTypeMismatch(std::string_view expected, const Json& json)
    {
        throw JsonCodingError(JsonCodingError::Kind::typeMismatch,
            "Expected to decode " + std::string(expected) + " but found " + typeName(json) + " instead.");
    }

    std::int64_t decodeIntegerKey(const std::string& key)
    {
        std::int64_t value = 0;
        auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), value);
        // from_chars stops at the first character that does not fit, so the end test refuses
        // "12a", while "+5", " 5" and numbers beyond 64 bits fail through the error code. Leading
        // zeros pass: "007" is 7.
        if (error != std::errc {} || end != key.data() + key.size() || key.empty())
            throw JsonCodingError(
                JsonCodingError::Kind::typeMismatch, "Expected an integer key but found \"" + key + "\".");
        return value;
    }

} // namespace detail

void requireJsonObject(const Json& json)
{
    if (!json.is_object())
        detail::throwTypeMismatch("an object", json);
}

bool JsonCoder<bool>::decode(const Json& json)
{
    if (!json.is_boolean())
        detail::throwTypeMismatch("a Bool", json);
    return json.get<bool>();
}

std::int64_t JsonCoder<std::int64_t>::decode(const Json& json)
{
    // The library's is_number_integer is true for unsigned numbers as well, so they are kept out
    // here. A parsed non-negative number is stored as unsigned and has to take the range test
    // below.
    if (json.is_number_integer() && !json.is_number_unsigned())
        return json.get<std::int64_t>();
    if (json.is_number_unsigned()) {
        auto value = json.get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw JsonCodingError(JsonCodingError::Kind::dataCorrupted, "Number does not fit in Int.");
        return static_cast<std::int64_t>(value);
    }
    if (json.is_number_float()) {
        // A whole number written with a fraction part ("3.0") still reads as an integer.
        double value = json.get<double>();
        // The bounds are -2^63 and 2^63, both exact as doubles. The upper one is excluded because
        // the largest Int, 2^63 - 1, has no double of its own and would round up to it. 3.5 fails
        // the trunc test, and so does NaN, which is unequal to itself.
        if (std::trunc(value) != value || value < -9.223372036854775808e18 || value >= 9.223372036854775808e18)
            throw JsonCodingError(JsonCodingError::Kind::dataCorrupted, "Number does not fit in Int.");
        return static_cast<std::int64_t>(value);
    }
    // Declared noreturn, so no return value is needed after it.
    detail::throwTypeMismatch("an Int", json);
}

Json JsonCoder<float>::encode(float value)
{
    if (!std::isfinite(value))
        throw JsonCodingError(
            JsonCodingError::Kind::invalidValue, "Unable to encode a Float that is not finite in JSON.");
    char text[32];
    // The last byte is held back because to_chars writes no terminator and strtod needs one.
    auto [end, error] = std::to_chars(text, text + sizeof text - 1, value);
    *end = '\0';
    // The JSON value holds a double. Reading the short text gives the double nearest to that
    // decimal, whereas widening the float directly would carry its rounding error into the output.
    return std::strtod(text, nullptr);
}

float JsonCoder<float>::decode(const Json& json)
{
    if (!json.is_number())
        detail::throwTypeMismatch("a Float", json);
    double value = json.get<double>();
    // Tested before the cast, because converting a finite double beyond the float range is
    // undefined. 1e39 is refused, while 1e-50 passes and becomes 0.
    if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max())
        throw JsonCodingError(JsonCodingError::Kind::dataCorrupted, "Number does not fit in Float.");
    return static_cast<float>(value);
}

Json JsonCoder<double>::encode(double value)
{
    if (!std::isfinite(value))
        throw JsonCodingError(
            JsonCodingError::Kind::invalidValue, "Unable to encode a Double that is not finite in JSON.");
    return value;
}

double JsonCoder<double>::decode(const Json& json)
{
    // Integers pass as well, so 3 reads as 3.0; beyond 2^53 they may be rounded to the nearest
    // double.
    if (!json.is_number())
        detail::throwTypeMismatch("a Double", json);
    return json.get<double>();
}

std::string JsonCoder<std::string>::decode(const Json& json)
{
    if (!json.is_string())
        detail::throwTypeMismatch("a String", json);
    return json.get<std::string>();
}

} // namespace CorvaneCore
