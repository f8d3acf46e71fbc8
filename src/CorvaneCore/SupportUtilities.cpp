// SupportUtilities.cpp - rounding, paths, name filters, the device identifier and trailing phrases.
#include "CorvaneCore/SupportUtilities.h"

#include "Platform/Foundation/Paths.h"

#include <cmath>
#include <fnmatch.h>
#include <fstream>
#include <iterator>
#include <unicode/utf8.h>

namespace CorvaneCore {

// Rounds numbers, resolves paths, trims and filters strings, reads the machine's model name and
// picks a closing phrase out of a text. The functions stand alone, except that
// hardwareModelIdentifier() keeps the result of detail::readDeviceIdentifier() and
// trailingPhrase() cleans its candidates with trimmedOfWhitespace(). Text taken as a view is
// copied into an owned string before it is returned, so no result points into the caller's buffer.
float roundToDecimals(float value, int places)
{
    // A negative `places` gives a scale below 1 and rounds to tens or hundreds: 123 with -1
    // becomes 12.3, then 12, then 120.
    float scale = std::pow(10.0f, static_cast<float>(places));
    return std::round(value * scale) / scale;
}

std::string resolveAbsolutePath(std::string_view path)
{
    std::string expanded(path);
    // Only "~" alone or "~/..." is expanded; "~name/x" falls through and is joined to the current
    // directory like any relative path.
    if (!expanded.empty() && expanded.front() == '~' && (expanded.size() == 1 || expanded[1] == '/'))
        expanded = Platform::Foundation::Paths::home().string() + expanded.substr(1);
    if (!expanded.empty() && expanded.front() == '/')
        return expanded;
    std::error_code ignored;
    // Nothing is normalised: "../a" in /work gives "/work/../a", and an empty path gives "/work/".
    return (std::filesystem::current_path(ignored) / expanded).string();
}

std::string trimTrailing(char character, std::string_view text, int count)
{
    std::string trimmed(text);
    // With '.' and a count of 2, "a..." becomes "a."; a zero or negative count leaves the text as
    // it is.
    for (int removed = 0; removed < count && !trimmed.empty() && trimmed.back() == character; ++removed)
        trimmed.pop_back();
    return trimmed;
}

std::vector<std::string> filterNames(std::string_view pattern, const std::vector<std::string>& names)
{
    // fnmatch() needs a zero-terminated pattern, which a string_view does not promise.
    const std::string terminated(pattern);
    std::vector<std::string> matching;
    for (const auto& name : names) {
        // Zero means a match; a mismatch and an error both return nonzero, so either leaves the
        // name out.
        if (::fnmatch(terminated.c_str(), name.c_str(), 0) == 0)
            matching.push_back(name);
    }
    return matching;
}

namespace detail {

    std::string readDeviceIdentifier(const std::filesystem::path& file)
    {
        std::ifstream stream(file, std::ios::binary);
        if (!stream)
            return {};
        std::string bytes;
        std::getline(stream, bytes, '\n');
        if (auto zero = bytes.find('\0'); zero != std::string::npos)
            bytes.resize(zero);
        std::string text;
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        const auto length = static_cast<std::int32_t>(bytes.size());
        for (std::int32_t offset = 0; offset < length;) {
            std::int32_t start = offset;
            UChar32 codePoint = 0;
            // U8_NEXT moves `offset` past at least one byte, so the loop ends, and sets a negative
            // code point for an ill-formed sequence. The bytes "A", 0xFF, "B" become "A", U+FFFD,
            // "B".
            U8_NEXT(data, offset, length, codePoint);
            if (codePoint < 0)
                text += "\xEF\xBF\xBD";
            else
                text.append(bytes, static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start));
        }
        return text;
    }

} // namespace detail

const std::string& hardwareModelIdentifier()
{
    // Initialised on the first call, even when threads race; an empty result is kept as well.
    static const std::string identifier = detail::readDeviceIdentifier("/sys/class/dmi/id/product_name");
    return identifier;
}

namespace {

    std::string trimmedOfWhitespace(std::string_view text)
    {
        constexpr std::string_view whitespace = " \t\n\r\v\f";
        auto first = text.find_first_not_of(whitespace);
        // Blank text must return here, since the length computed below needs real positions.
        if (first == std::string_view::npos)
            return {};
        auto last = text.find_last_not_of(whitespace);
        return std::string(text.substr(first, last - first + 1));
    }

} // namespace

std::optional<std::string> trailingPhrase(std::string_view text, std::size_t minimumCount,
    const std::function<std::vector<std::string>(std::string_view)>& measure)
{
    // The en dash is three bytes; the other break characters are one.
    const std::vector<std::vector<std::string_view>> breakSets {
        { ".", "!", "?", "\n" },
        { ",", ";", ":", "-", "\xE2\x80\x93" },
        { " " },
    };
    // Coarse breaks are tried first. If `measure` counts words and the minimum is 2, "Wait, go
    // now." has nothing after its full stop, so the comma is tried next and "go now." is returned.
    for (const auto& breaks : breakSets) {
        if (text.empty())
            continue;
        std::size_t best = std::string_view::npos;
        std::size_t bestLength = 0;
        for (std::string_view mark : breaks) {
            auto found = text.rfind(mark);
            // The rightmost mark of the set wins, whatever its place in the list.
            if (found != std::string_view::npos && (best == std::string_view::npos || found > best)) {
                best = found;
                bestLength = mark.size();
            }
        }
        // Text without a break from this set is not itself a candidate, so a single unbroken word
        // yields nothing.
        if (best == std::string_view::npos)
            continue;
        std::string candidate = trimmedOfWhitespace(text.substr(best + bestLength));
        if (measure(candidate).size() >= minimumCount)
            return candidate;
    }
    return std::nullopt;
}

} // namespace CorvaneCore
