// PercentEncoding.h - percent-encoding of URL parts and its inverse. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Platform::Http {

enum class PercentEncodeSet {
    // Characters allowed in a URL path: unreserved, sub-delimiters, ":", "@" and "/".
    path,
    // One path segment: as path but "/" is encoded too.
    pathSegment,
    // A query name or value: only unreserved characters stay as they are.
    queryValue,
};

// Encodes every byte outside the set as %XX (upper-case hex); UTF-8 is encoded byte by byte.
std::string percentEncode(std::string_view text, PercentEncodeSet set);

// Decodes %XX sequences; nothing when a "%" is not followed by two hex digits.
std::optional<std::string> percentDecode(std::string_view text);

// Decodes the well-formed %XX sequences and keeps any other "%" as it is.
std::string percentDecodeLenient(std::string_view text);

} // namespace Platform::Http
