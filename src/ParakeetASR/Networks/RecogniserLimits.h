// RecogniserLimits.h - what the recogniser's front end, native networks and decoder can run: the bounds
// a model folder's config.json is held to when it loads, and a checkpoint's configuration before it is
// converted, so a folder that is written also loads. A plain function; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ParakeetASR::Networks {

// The recogniser's configuration members, by their config.json names.
struct RecogniserSettings {
    std::int64_t numMelBins = 0;
    std::int64_t sampleRate = 0;
    std::int64_t nFFT = 0;
    std::int64_t hopLength = 0;
    std::int64_t winLength = 0;
    double preEmphasis = 0;
    std::int64_t encoderHidden = 0;
    std::int64_t encoderLayers = 0;
    std::int64_t subsamplingFactor = 0;
    std::int64_t decoderHidden = 0;
    std::int64_t decoderLayers = 0;
    std::int64_t vocabSize = 0;
    std::int64_t blankTokenId = 0;
    std::int64_t numDurationBins = 0;
    std::vector<std::int64_t> durationBins;
};

// The first member outside what the recogniser runs.
struct RecogniserLimitBreach {
    std::string member; // "nFFT", "durationBins", ...
    std::string reason; // "nFFT must be from winLength to 512"
};

// Mel bins 1 to 512, rates 1,000 to 192,000 Hz, a window of 1 to 512 samples within nFFT (at most 512),
// hops of 1 to 512, hidden sizes 1 to 4,096, 1 to 128 encoder and 1 to 16 decoder layers, subsampling 8,
// 1 to 65,536 tokens with the blank among them, a finite preEmphasis from -1 to 1, 1 to 64 duration bins
// of 0 to 1,024 frames. Nothing when every member is within them.
std::optional<RecogniserLimitBreach> recogniserLimitBreach(const RecogniserSettings& settings);

// The most duration bins the recogniser takes (checked before a list is copied).
inline constexpr std::size_t maxDurationBins = 64;

} // namespace ParakeetASR::Networks
