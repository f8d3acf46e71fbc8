// ChunkingStrategy.h - whether long audio is cut at silences before it is transcribed.
//
// Raw values "none" and "vad"; the JSON form is the raw value as a string.
#pragma once

#include "CorvaneCore/JsonCoder.h"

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

} // namespace Ventriq

template <> struct CorvaneCore::JsonCoder<Ventriq::ChunkingStrategy> {
    static CorvaneCore::Json encode(Ventriq::ChunkingStrategy strategy)
    {
        return std::string(Ventriq::description(strategy));
    }
    // dataCorrupted for a string other than "none" or "vad".
    static Ventriq::ChunkingStrategy decode(const CorvaneCore::Json& json);
};
