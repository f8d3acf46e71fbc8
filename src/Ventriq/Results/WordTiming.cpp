// WordTiming.cpp - JSON form and hash of a word timing.
#include "Ventriq/Results/WordTiming.h"

#include "Ventriq/Results/Hashing.h"

using CorvaneCore::decodeJsonKey;
using CorvaneCore::encodeJsonKey;
using CorvaneCore::Json;

namespace Ventriq {

// The key names are shared with fromJson by spelling alone, so a key renamed here must be renamed
// there too.
Json WordTiming::toJson() const
{
    Json json = Json::object();
    encodeJsonKey(json, "word", word);
    encodeJsonKey(json, "tokens", tokens);
    encodeJsonKey(json, "start", start);
    encodeJsonKey(json, "end", end);
    encodeJsonKey(json, "probability", probability);
    return json;
}

// Overwrites all five fields of a default timing, so none of the defaults shows in the result.
WordTiming WordTiming::fromJson(const Json& json)
{
    WordTiming timing;
    timing.word = decodeJsonKey<std::string>(json, "word");
    timing.tokens = decodeJsonKey<std::vector<std::int64_t>>(json, "tokens");
    timing.start = decodeJsonKey<float>(json, "start");
    timing.end = decodeJsonKey<float>(json, "end");
    timing.probability = decodeJsonKey<float>(json, "probability");
    return timing;
}

} // namespace Ventriq

// Covers the same five fields that the defaulted equality compares, so equal timings feed equal
// values in the same order. A later field may be left out of the hash, but nothing that equality
// ignores may enter it.
std::size_t std::hash<Ventriq::WordTiming>::operator()(const Ventriq::WordTiming& timing) const noexcept
{
    using Ventriq::detail::hashCombine;
    using Ventriq::detail::hashFloat;
    std::size_t seed = 0;
    hashCombine(seed, std::hash<std::string> {}(timing.word));
    // The count goes in ahead of the tokens, so the list's length takes part as well as its
    // contents.
    hashCombine(seed, timing.tokens.size());
    for (std::int64_t token : timing.tokens)
        hashCombine(seed, std::hash<std::int64_t> {}(token));
    hashCombine(seed, hashFloat(timing.start));
    hashCombine(seed, hashFloat(timing.end));
    hashCombine(seed, hashFloat(timing.probability));
    return seed;
}
