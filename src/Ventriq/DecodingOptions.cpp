/*
 * Turns a bundle of named arguments into decoding options, moving the larger values out of the
 * by-value bundle and settling defaults for some that were left unset.
 */
#include "Ventriq/DecodingOptions.h"

#include <utility>

namespace Ventriq {

// An unset detectLanguage becomes the opposite of usePrefillPrompt, so switching the prompt off
// turns detection on unless the caller says otherwise. Unset suppression becomes an empty list and
// an unset worker count 16. Values are stored without range checks.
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

} // namespace Ventriq
