// ChunkingStrategy.cpp - raw values of the chunking strategy.
#include "Ventriq/Results/ChunkingStrategy.h"

using CorvaneCore::Json;
using CorvaneCore::JsonCodingError;

namespace Ventriq {

// Maps the chunking strategy to its raw text and back, and decodes it from JSON on top of that
// mapping. Unknown text is an empty optional at the text level and becomes an exception only in
// the JSON decoder.
std::string_view description(ChunkingStrategy strategy) { return strategy == ChunkingStrategy::vad ? "vad" : "none"; }

std::optional<ChunkingStrategy> chunkingStrategyFromRawValue(std::string_view rawValue)
{
    if (rawValue == "none")
        return ChunkingStrategy::none;
    if (rawValue == "vad")
        return ChunkingStrategy::vad;
    return std::nullopt;
}

} // namespace Ventriq

Ventriq::ChunkingStrategy CorvaneCore::JsonCoder<Ventriq::ChunkingStrategy>::decode(const Json& json)
{
    // A JSON value that is not a string is left to the string coder to handle, before the strategy
    // lookup.
    std::string rawValue = JsonCoder<std::string>::decode(json);
    auto strategy = Ventriq::chunkingStrategyFromRawValue(rawValue);
    if (!strategy)
        throw JsonCodingError(JsonCodingError::Kind::dataCorrupted,
            "Cannot initialize ChunkingStrategy from invalid String value " + rawValue);
    return *strategy;
}
