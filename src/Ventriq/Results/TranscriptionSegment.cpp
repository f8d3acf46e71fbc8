// TranscriptionSegment.cpp - JSON form and hash of a segment.
#include "Ventriq/Results/TranscriptionSegment.h"

#include "Ventriq/Results/Hashing.h"

using CorvaneCore::decodeJsonKey;
using CorvaneCore::decodeJsonKeyIfPresent;
using CorvaneCore::encodeJsonKey;
using CorvaneCore::Json;

namespace Ventriq {

// The key names are repeated in fromJson(), so a renamed or added field has to change in both
// places for a segment to survive a round trip.
Json TranscriptionSegment::toJson() const
{
    Json json = Json::object();
    encodeJsonKey(json, "id", id);
    encodeJsonKey(json, "seek", seek);
    encodeJsonKey(json, "start", start);
    encodeJsonKey(json, "end", end);
    encodeJsonKey(json, "text", text);
    encodeJsonKey(json, "tokens", tokens);
    encodeJsonKey(json, "tokenLogProbs", tokenLogProbs);
    encodeJsonKey(json, "temperature", temperature);
    encodeJsonKey(json, "avgLogprob", avgLogprob);
    encodeJsonKey(json, "compressionRatio", compressionRatio);
    encodeJsonKey(json, "noSpeechProb", noSpeechProb);
    encodeJsonKey(json, "words", words);
    return json;
}

// Fills a default segment key by key. Everything but "words" is required, so an object lacking,
// say, "noSpeechProb" is refused, not read as 0.
TranscriptionSegment TranscriptionSegment::fromJson(const Json& json)
{
    TranscriptionSegment segment;
    segment.id = decodeJsonKey<std::int64_t>(json, "id");
    segment.seek = decodeJsonKey<std::int64_t>(json, "seek");
    segment.start = decodeJsonKey<float>(json, "start");
    segment.end = decodeJsonKey<float>(json, "end");
    segment.text = decodeJsonKey<std::string>(json, "text");
    segment.tokens = decodeJsonKey<std::vector<std::int64_t>>(json, "tokens");
    segment.tokenLogProbs = decodeJsonKey<std::vector<std::map<std::int64_t, float>>>(json, "tokenLogProbs");
    segment.temperature = decodeJsonKey<float>(json, "temperature");
    segment.avgLogprob = decodeJsonKey<float>(json, "avgLogprob");
    segment.compressionRatio = decodeJsonKey<float>(json, "compressionRatio");
    segment.noSpeechProb = decodeJsonKey<float>(json, "noSpeechProb");
    // Absence and an empty list stay distinct: no key or a null gives an empty optional, while []
    // gives an optional holding an empty vector.
    segment.words = decodeJsonKeyIfPresent<std::vector<WordTiming>>(json, "words");
    return segment;
}

} // namespace Ventriq

std::size_t std::hash<Ventriq::TranscriptionSegment>::operator()(
    const Ventriq::TranscriptionSegment& segment) const noexcept
{
    using Ventriq::detail::hashCombine;
    using Ventriq::detail::hashFloat;
    std::size_t seed = 0;
    hashCombine(seed, std::hash<std::int64_t> {}(segment.id));
    hashCombine(seed, std::hash<std::int64_t> {}(segment.seek));
    hashCombine(seed, hashFloat(segment.start));
    hashCombine(seed, hashFloat(segment.end));
    hashCombine(seed, std::hash<std::string> {}(segment.text));
    // The length goes in before the elements to mark where the list ends, so that values moved
    // from one list to its neighbour do not feed the same sequence into the hash.
    hashCombine(seed, segment.tokens.size());
    for (std::int64_t token : segment.tokens)
        hashCombine(seed, std::hash<std::int64_t> {}(token));
    hashCombine(seed, segment.tokenLogProbs.size());
    for (const auto& probabilities : segment.tokenLogProbs) {
        // A sum of entry hashes does not depend on the order the entries are visited in.
        std::size_t mapHash = 0;
        for (const auto& [token, logProb] : probabilities) {
            // Token and log-probability are mixed into one entry hash before the sum. Summing them
            // separately would make {1: a, 2: b} and {1: b, 2: a} collide.
            std::size_t entry = std::hash<std::int64_t> {}(token);
            hashCombine(entry, hashFloat(logProb));
            mapHash += entry;
        }
        // The map's sum is combined in sequence, so the position of each map within tokenLogProbs
        // still counts.
        hashCombine(seed, mapHash);
    }
    hashCombine(seed, hashFloat(segment.temperature));
    hashCombine(seed, hashFloat(segment.avgLogprob));
    hashCombine(seed, hashFloat(segment.compressionRatio));
    hashCombine(seed, hashFloat(segment.noSpeechProb));
    // Separates a segment without word timings from one with an empty list, which operator==
    // treats as different: the first adds only false, the second adds true and a length of 0.
    hashCombine(seed, segment.words.has_value());
    if (segment.words) {
        hashCombine(seed, segment.words->size());
        for (const auto& word : *segment.words)
            hashCombine(seed, std::hash<Ventriq::WordTiming> {}(word));
    }
    return seed;
}
