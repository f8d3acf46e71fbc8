// DecodingOptions.cpp - construction rules, JSON form and seek clips of the decoding options.
#include "Ventriq/Results/DecodingOptions.h"

#include <cmath>
#include <stdexcept>
#include <utility>

using CorvaneCore::decodeJsonKey;
using CorvaneCore::decodeJsonKeyIfPresent;
using CorvaneCore::encodeJsonKey;
using CorvaneCore::Json;

namespace Ventriq {

// Resolves the arguments into a full set of settings, converts that set to and from JSON, and
// turns its clip times into sample ranges. Absent arguments are resolved here once, so toJson
// writes the results, such as a plain true or false for detectLanguage, and fromJson reads them
// back without deriving them again. The arguments arrive by value, so the moves empty only the
// constructor's own copy. The JSON and clip methods keep no state between calls.
DecodingOptions::DecodingOptions(Arguments a)
    : verbose(a.verbose)
    , task(a.task)
    , language(std::move(a.language))
    , temperature(a.temperature)
    , temperatureIncrementOnFallback(a.temperatureIncrementOnFallback)
    , temperatureFallbackCount(a.temperatureFallbackCount)
    , sampleLength(a.sampleLength)
    , topK(a.topK)
    , usePrefillPrompt(a.usePrefillPrompt)
    , usePrefillCache(a.usePrefillCache)
    , detectLanguage(a.detectLanguage.value_or(!a.usePrefillPrompt))
    , skipSpecialTokens(a.skipSpecialTokens)
    , withoutTimestamps(a.withoutTimestamps)
    , wordTimestamps(a.wordTimestamps)
    , maxInitialTimestamp(a.maxInitialTimestamp)
    , maxWindowSeek(a.maxWindowSeek)
    , clipTimestamps(std::move(a.clipTimestamps))
    , windowClipTime(a.windowClipTime)
    , promptTokens(std::move(a.promptTokens))
    , prefixTokens(std::move(a.prefixTokens))
    , suppressBlank(a.suppressBlank)
    , supressTokens(a.supressTokens ? std::move(*a.supressTokens) : std::vector<std::int64_t> {})
    , compressionRatioThreshold(a.compressionRatioThreshold)
    , logProbThreshold(a.logProbThreshold)
    , firstTokenLogProbThreshold(a.firstTokenLogProbThreshold)
    , noSpeechThreshold(a.noSpeechThreshold)
    , concurrentWorkerCount(a.concurrentWorkerCount.value_or(16))
    , chunkingStrategy(a.chunkingStrategy)
{
}

Json DecodingOptions::toJson() const
{
    Json json = Json::object();
    // The key strings are repeated by hand in fromJson. A new non-optional field needs its line in
    // both methods, or decoding this method's own output fails with a missing key.
    encodeJsonKey(json, "verbose", verbose);
    encodeJsonKey(json, "task", task);
    // An absent optional leaves no key, and fromJson turns a missing key back into an absent
    // value, so the difference survives a round trip.
    encodeJsonKey(json, "language", language);
    encodeJsonKey(json, "temperature", temperature);
    encodeJsonKey(json, "temperatureIncrementOnFallback", temperatureIncrementOnFallback);
    encodeJsonKey(json, "temperatureFallbackCount", temperatureFallbackCount);
    encodeJsonKey(json, "sampleLength", sampleLength);
    encodeJsonKey(json, "topK", topK);
    encodeJsonKey(json, "usePrefillPrompt", usePrefillPrompt);
    encodeJsonKey(json, "usePrefillCache", usePrefillCache);
    encodeJsonKey(json, "detectLanguage", detectLanguage);
    encodeJsonKey(json, "skipSpecialTokens", skipSpecialTokens);
    encodeJsonKey(json, "withoutTimestamps", withoutTimestamps);
    encodeJsonKey(json, "wordTimestamps", wordTimestamps);
    encodeJsonKey(json, "maxInitialTimestamp", maxInitialTimestamp);
    encodeJsonKey(json, "maxWindowSeek", maxWindowSeek);
    encodeJsonKey(json, "clipTimestamps", clipTimestamps);
    encodeJsonKey(json, "windowClipTime", windowClipTime);
    encodeJsonKey(json, "promptTokens", promptTokens);
    encodeJsonKey(json, "prefixTokens", prefixTokens);
    encodeJsonKey(json, "suppressBlank", suppressBlank);
    encodeJsonKey(json, "supressTokens", supressTokens);
    encodeJsonKey(json, "compressionRatioThreshold", compressionRatioThreshold);
    encodeJsonKey(json, "logProbThreshold", logProbThreshold);
    encodeJsonKey(json, "firstTokenLogProbThreshold", firstTokenLogProbThreshold);
    encodeJsonKey(json, "noSpeechThreshold", noSpeechThreshold);
    encodeJsonKey(json, "concurrentWorkerCount", concurrentWorkerCount);
    encodeJsonKey(json, "chunkingStrategy", chunkingStrategy);
    return json;
}

DecodingOptions DecodingOptions::fromJson(const Json& json)
{
    using Tokens = std::vector<std::int64_t>;
    // Starts with the constructor's defaults, but each field is then assigned, so none of them
    // shows through. A field left out below would silently keep its default.
    DecodingOptions options;
    options.verbose = decodeJsonKey<bool>(json, "verbose");
    options.task = decodeJsonKey<DecodingTask>(json, "task");
    options.language = decodeJsonKeyIfPresent<std::string>(json, "language");
    options.temperature = decodeJsonKey<float>(json, "temperature");
    options.temperatureIncrementOnFallback = decodeJsonKey<float>(json, "temperatureIncrementOnFallback");
    options.temperatureFallbackCount = decodeJsonKey<std::int64_t>(json, "temperatureFallbackCount");
    options.sampleLength = decodeJsonKey<std::int64_t>(json, "sampleLength");
    options.topK = decodeJsonKey<std::int64_t>(json, "topK");
    options.usePrefillPrompt = decodeJsonKey<bool>(json, "usePrefillPrompt");
    options.usePrefillCache = decodeJsonKey<bool>(json, "usePrefillCache");
    // Read as stored, even when it disagrees with usePrefillPrompt: both may be true here,
    // although the constructor would derive false from a true usePrefillPrompt.
    options.detectLanguage = decodeJsonKey<bool>(json, "detectLanguage");
    options.skipSpecialTokens = decodeJsonKey<bool>(json, "skipSpecialTokens");
    options.withoutTimestamps = decodeJsonKey<bool>(json, "withoutTimestamps");
    options.wordTimestamps = decodeJsonKey<bool>(json, "wordTimestamps");
    options.maxInitialTimestamp = decodeJsonKeyIfPresent<float>(json, "maxInitialTimestamp");
    options.maxWindowSeek = decodeJsonKeyIfPresent<std::int64_t>(json, "maxWindowSeek");
    options.clipTimestamps = decodeJsonKey<std::vector<float>>(json, "clipTimestamps");
    options.windowClipTime = decodeJsonKey<float>(json, "windowClipTime");
    options.promptTokens = decodeJsonKeyIfPresent<Tokens>(json, "promptTokens");
    options.prefixTokens = decodeJsonKeyIfPresent<Tokens>(json, "prefixTokens");
    options.suppressBlank = decodeJsonKey<bool>(json, "suppressBlank");
    options.supressTokens = decodeJsonKey<Tokens>(json, "supressTokens");
    // A missing key assigns an empty optional over the default 2.4, which is how an absent
    // threshold stays absent; the three below behave alike.
    options.compressionRatioThreshold = decodeJsonKeyIfPresent<float>(json, "compressionRatioThreshold");
    options.logProbThreshold = decodeJsonKeyIfPresent<float>(json, "logProbThreshold");
    options.firstTokenLogProbThreshold = decodeJsonKeyIfPresent<float>(json, "firstTokenLogProbThreshold");
    options.noSpeechThreshold = decodeJsonKeyIfPresent<float>(json, "noSpeechThreshold");
    options.concurrentWorkerCount = decodeJsonKey<std::int64_t>(json, "concurrentWorkerCount");
    options.chunkingStrategy = decodeJsonKeyIfPresent<ChunkingStrategy>(json, "chunkingStrategy");
    return options;
}

std::vector<std::pair<std::int64_t, std::int64_t>> DecodingOptions::makeSeekClips(std::int64_t totalSamples) const
{
    constexpr float sampleRate = 16'000;
    std::vector<std::int64_t> indexes;
    // The extra slot is for the closing total of an odd count.
    indexes.reserve(clipTimestamps.size() + 1);
    for (float time : clipTimestamps) {
        // At 16,000 samples a second, 1.5 s becomes 24,000. Negative times pass through as
        // negative indexes.
        float samples = std::round(time * sampleRate);
        // Must come before the cast, which is undefined for a value outside the 64-bit range. The
        // bounds are -2^63, which fits and is allowed, and 2^63, which is one too large and is
        // refused; isfinite also catches NaN.
        if (!std::isfinite(samples) || samples < -9.223372036854775808e18f || samples >= 9.223372036854775808e18f)
            throw std::domain_error("A clip time gives no sample index");
        indexes.push_back(static_cast<std::int64_t>(samples));
    }
    // Must precede the odd-count step: the lone 0 makes the count odd, so the total is added next
    // and an empty list yields the whole audio.
    if (indexes.empty())
        indexes.push_back(0);
    // Times 1, 2.5 and 4 s with a total of 160,000 give 16,000, 40,000, 64,000 and 160,000, hence
    // the clips (16,000, 40,000) and (64,000, 160,000).
    if (indexes.size() % 2 == 1)
        indexes.push_back(totalSamples);
    std::vector<std::pair<std::int64_t, std::int64_t>> clips;
    clips.reserve(indexes.size() / 2);
    // The count is even and at least two by now, so every index lands in exactly one pair.
    for (std::size_t index = 0; index + 1 < indexes.size(); index += 2)
        clips.emplace_back(indexes[index], indexes[index + 1]);
    return clips;
}

} // namespace Ventriq
