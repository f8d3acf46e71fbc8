// DecodingFallback.h - whether a decoded window must be decoded again at a higher temperature, and why.
#pragma once

#include <optional>
#include <string>

namespace Ventriq {

struct DecodingOptions;

struct DecodingFallback {
    // True when the window must be decoded again.
    bool needsFallback = false;
    // "firstTokenLogProbThreshold", "silence", "compressionRatioThreshold" or "logProbThreshold".
    std::string fallbackReason {};

    // The decision for one window against the options' thresholds; the first test that applies decides:
    // the first-token flag (fallback); no-speech above its threshold (silence: no fallback, nothing more
    // is tested); compression ratio above its threshold (fallback); average log-probability below its
    // threshold (fallback). No decision when none applies or the log-probability threshold is unset.
    // Comparisons are strict and false with a NaN operand; absent thresholds skip their tests.
    static std::optional<DecodingFallback> make(const DecodingOptions& options, bool isFirstTokenLogProbTooLow,
        float noSpeechProb, float compressionRatio, float avgLogProb);
};

} // namespace Ventriq
