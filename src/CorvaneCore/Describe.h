// Describe.h - the plain text form of a value as the engine's log lines print it.
//
// Text is itself; Booleans are "true"/"false"; integers are decimal; floating-point numbers are the
// shortest decimal that reads back as the same value, whole numbers with ".0" ("3.0", "2.5",
// "1e+20", "inf", "nan"); paths are their text; any type with a `description()` member prints that.
// Pure; any thread.
#pragma once

#include <concepts>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>

namespace CorvaneCore {

std::string describe(float value);
std::string describe(double value);
inline std::string describe(bool value) { return value ? "true" : "false"; }
inline std::string describe(std::string_view value) { return std::string(value); }
inline std::string describe(const std::string& value) { return value; }
inline std::string describe(const char* value) { return value; }
inline std::string describe(const std::filesystem::path& value) { return value.string(); }

template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char>) std::string describe(T value)
{
    return std::to_string(value);
}

template <class T>
requires requires(const T& value)
{
    {
        value.description()
        } -> std::convertible_to<std::string>;
}
std::string describe(const T& value) { return value.description(); }

// Enumerations of the engine name their text form with a free `description()`.
template <class T>
requires std::is_enum_v<T> && requires(T value)
{
    {
        description(value)
        } -> std::convertible_to<std::string_view>;
}
std::string describe(T value) { return std::string(description(value)); }

} // namespace CorvaneCore
