// DecodingFallback.cpp - the temperature-fallback rule for one decoded window.
#include "Ventriq/Decoding/DecodingFallback.h"

#include "Ventriq/Results/DecodingOptions.h"

namespace Ventriq {

std::optional<DecodingFallback> DecodingFallback::make(const DecodingOptions& options, bool isFirstTokenLogProbTooLow,
    float noSpeechProb, float compressionRatio, float avgLogProb)
{
    // Written as plain strict comparisons: with a NaN operand each is false, so the test does not apply.
    if (isFirstTokenLogProbTooLow)
        return DecodingFallback { true, "firstTokenLogProbThreshold" };
    if (options.noSpeechThreshold && noSpeechProb > *options.noSpeechThreshold)
        return DecodingFallback { false, "silence" };
    if (options.compressionRatioThreshold && compressionRatio > *options.compressionRatioThreshold)
        return DecodingFallback { true, "compressionRatioThreshold" };
    if (!options.logProbThreshold)
        return std::nullopt;
    if (avgLogProb < *options.logProbThreshold)
        return DecodingFallback { true, "logProbThreshold" };
    return std::nullopt;
}

} // namespace Ventriq
