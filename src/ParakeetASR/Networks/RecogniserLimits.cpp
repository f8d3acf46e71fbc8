// RecogniserLimits.cpp - the recogniser's bounds; a downloaded file outside them would otherwise size
// buffers (a filterbank of numMelBins x 257 floats, state of layers x hidden).
#include "ParakeetASR/Networks/RecogniserLimits.h"

#include <cmath>

namespace ParakeetASR::Networks {

namespace {

    constexpr std::int64_t maxMelBins = 512;
    constexpr std::int64_t minSampleRate = 1'000;
    constexpr std::int64_t maxSampleRate = 192'000;
    constexpr std::int64_t transformLength = 512;
    constexpr std::int64_t maxHidden = 4'096;
    constexpr std::int64_t maxEncoderLayers = 128;
    constexpr std::int64_t encoderSubsampling = 8;
    constexpr std::int64_t maxDecoderLayers = 16;
    constexpr std::int64_t maxVocabSize = 65'536;
    constexpr std::int64_t maxDuration = 1'024;

    bool within(std::int64_t value, std::int64_t lowest, std::int64_t highest)
    {
        return value >= lowest && value <= highest;
    }

    std::string range(std::int64_t lowest, std::int64_t highest)
    {
        return "from " + std::to_string(lowest) + " to " + std::to_string(highest);
    }

    std::optional<RecogniserLimitBreach> durationBreach(const RecogniserSettings& s)
    {
        if (s.durationBins.empty() || s.durationBins.size() > maxDurationBins)
            return RecogniserLimitBreach { "durationBins",
                "durationBins must hold from 1 to " + std::to_string(maxDurationBins) + " values" };
        for (std::int64_t bin : s.durationBins) {
            if (!within(bin, 0, maxDuration))
                return RecogniserLimitBreach { "durationBins",
                    "durationBins must hold values " + range(0, maxDuration) };
        }
        if (!within(s.numDurationBins, 1, std::int64_t(s.durationBins.size())))
            return RecogniserLimitBreach { "numDurationBins",
                "numDurationBins must be from 1 to the number of durationBins" };
        return std::nullopt;
    }

} // namespace

std::optional<RecogniserLimitBreach> recogniserLimitBreach(const RecogniserSettings& s)
{
    struct Check {
        bool held;
        const char* member;
        std::string reason;
    };
    const Check checks[] = {
        { within(s.numMelBins, 1, maxMelBins), "numMelBins", "numMelBins must be " + range(1, maxMelBins) },
        { within(s.sampleRate, minSampleRate, maxSampleRate), "sampleRate",
            "sampleRate must be " + range(minSampleRate, maxSampleRate) },
        { within(s.winLength, 1, transformLength), "winLength", "winLength must be " + range(1, transformLength) },
        { within(s.nFFT, s.winLength, transformLength), "nFFT",
            "nFFT must be from winLength to " + std::to_string(transformLength) },
        { within(s.hopLength, 1, transformLength), "hopLength", "hopLength must be " + range(1, transformLength) },
        { std::isfinite(s.preEmphasis) && s.preEmphasis >= -1.0 && s.preEmphasis <= 1.0, "preEmphasis",
            "preEmphasis must be a finite number from -1 to 1" },
        { within(s.encoderHidden, 1, maxHidden), "encoderHidden", "encoderHidden must be " + range(1, maxHidden) },
        { within(s.encoderLayers, 1, maxEncoderLayers), "encoderLayers",
            "encoderLayers must be " + range(1, maxEncoderLayers) },
        { s.subsamplingFactor == encoderSubsampling, "subsamplingFactor",
            "subsamplingFactor must be " + std::to_string(encoderSubsampling) },
        { within(s.decoderHidden, 1, maxHidden), "decoderHidden", "decoderHidden must be " + range(1, maxHidden) },
        { within(s.decoderLayers, 1, maxDecoderLayers), "decoderLayers",
            "decoderLayers must be " + range(1, maxDecoderLayers) },
        { within(s.vocabSize, 1, maxVocabSize), "vocabSize", "vocabSize must be " + range(1, maxVocabSize) },
        { within(s.blankTokenId, 0, s.vocabSize), "blankTokenId", "blankTokenId must be from 0 to vocabSize" },
    };
    for (const Check& check : checks) {
        if (!check.held)
            return RecogniserLimitBreach { check.member, check.reason };
    }
    return durationBreach(s);
}

} // namespace ParakeetASR::Networks
