// ListingSize.h - a file size as a model hub's tree listing gives it.
//
// Include only where nlohmann_json is linked (the listings are JSON).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>

namespace Platform::Hub {

// A JSON integer that fits a signed 64-bit size and is not negative; nothing for anything else.
inline std::optional<std::int64_t> listingSize(const nlohmann::json& value)
{
    if (value.is_number_unsigned()) {
        const auto size = value.get<std::uint64_t>();
        if (size <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(size);
    } else if (value.is_number_integer()) {
        const auto size = value.get<std::int64_t>();
        if (size >= 0)
            return size;
    }
    return std::nullopt;
}

} // namespace Platform::Hub
