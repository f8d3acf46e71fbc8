// SupportUtilities.h - small stateless helpers used across the engine. Pure unless noted; any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace CorvaneCore {

// round(x x 10^places) / 10^places in 32-bit float, halves away from zero (0.125 -> 0.13).
float roundToDecimals(float value, int places);

// A leading "~" becomes the home folder; a path beginning with "/" is returned as it is; anything
// else is joined to the current directory.
std::string resolveAbsolutePath(std::string_view path);

// Consecutive slices of `size` elements in order, the last possibly shorter; none for an empty list
// or a size below 1.
template <class T> std::vector<std::vector<T>> batchedArray(const std::vector<T>& values, std::ptrdiff_t size)
{
    std::vector<std::vector<T>> batches;
    if (size < 1)
        return batches;
    const auto count = static_cast<std::ptrdiff_t>(values.size());
    for (std::ptrdiff_t start = 0; start < count; start += size) {
        std::ptrdiff_t end = std::min(start + size, count);
        batches.emplace_back(values.begin() + start, values.begin() + end);
    }
    return batches;
}

// The first occurrence of every element, in order.
template <class T, class Hash = std::hash<T>> std::vector<T> removingDuplicates(const std::vector<T>& values)
{
    std::unordered_set<T, Hash> seen;
    std::vector<T> kept;
    for (const T& value : values) {
        if (seen.insert(value).second)
            kept.push_back(value);
    }
    return kept;
}

// Removes `character` from the end of `text` at most `count` times (stopping at another character).
std::string trimTrailing(char character, std::string_view text, int count);

// The names that the C library's fnmatch() accepts for `pattern` with no flags (case-sensitive; a
// star also matches slashes and a leading period), in order.
std::vector<std::string> filterNames(std::string_view pattern, const std::vector<std::string>& names);

// The machine's model name from /sys/class/dmi/id/product_name (up to the first zero byte or line
// end, invalid UTF-8 replaced by U+FFFD); empty when unreadable. Read once per process.
const std::string& hardwareModelIdentifier();

// The last sentence, else the last clause, else the last word of `text` that `measure` counts at
// least `minimumCount` elements of; nothing when none qualifies.
std::optional<std::string> trailingPhrase(std::string_view text, std::size_t minimumCount,
    const std::function<std::vector<std::string>(std::string_view)>& measure);

namespace detail {

    // The device identifier read from `file` as hardwareModelIdentifier() reads it (not cached).
    std::string readDeviceIdentifier(const std::filesystem::path& file);

} // namespace detail

} // namespace CorvaneCore
