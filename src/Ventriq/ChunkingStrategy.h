// ChunkingStrategy.h - whether long audio is cut at silences before it is transcribed.
//
// Raw values "none" and "vad"; the JSON form is the raw value as a string.
#pragma once

#include "Ventriq/JsonCoder.h"

#include <optional>
#include <string_view>

namespace Ventriq {

enum class ChunkingStrategy {
    none,
    vad,
};

// The raw value.
std::string_view description(ChunkingStrategy strategy);
// The strategy of a raw value; nothing for any other text.
std::optional<ChunkingStrategy> chunkingStrategyFromRawValue(std::string_view rawValue);

template <> struct JsonCoder<ChunkingStrategy> {
    static Json encode(ChunkingStrategy strategy) { return std::string(description(strategy)); }
    // dataCorrupted for a string other than "none" or "vad".
    static ChunkingStrategy decode(const Json& json);
};

} // namespace Ventriq
