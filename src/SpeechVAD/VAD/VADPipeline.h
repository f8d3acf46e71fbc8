// VADPipeline.h - turns per-frame speech probabilities of a whole recording into speech segments, and cuts
// a recording into overlapping windows and folds their frame probabilities back onto one timeline.
//
// A plain value without state between calls; any thread. All arithmetic is 32-bit floating point.
#pragma once

#include "AudioCommon/Protocols/SpeechSegment.h"
#include "SpeechVAD/VAD/VADConfig.h"

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace SpeechVAD {

struct VADPipeline {
    // (start sample, end sample): start inclusive, end exclusive.
    using Window = std::pair<std::int64_t, std::int64_t>;

    VADConfig config;
    // Samples per second of the audio the frames describe.
    int sampleRate = 16000;
    // Probability frames in one window of config.windowDuration seconds.
    int framesPerChunk = 1;

    // Seconds one frame covers: windowDuration ÷ framesPerChunk.
    float frameDuration() const;

    // Speech segments of a probability series (frame i starts at frameDuration × i), with hysteresis
    // between onset and offset, then postProcess(). Throws AudioModelError (invalidConfiguration) when
    // there are probabilities and the frame duration is not a positive finite value.
    std::vector<AudioCommon::SpeechSegment> binarize(std::span<const float> probabilities) const;

    // Drops segments shorter than minSpeechDuration, then merges neighbours whose gap is below
    // minSilenceDuration. Segments must be in time order.
    std::vector<AudioCommon::SpeechSegment> postProcess(std::span<const AudioCommon::SpeechSegment> segments) const;

    // Windows of windowDuration seconds every windowDuration × stepRatio seconds, the last one aligned to
    // the end of the audio. Throws AudioModelError (invalidConfiguration) when the window or step is not
    // finite, beyond the integer range, or (for audio longer than one window) shorter than one sample.
    std::vector<Window> slidingWindows(std::int64_t sampleCount) const;

    // The mean probability of every frame of the whole recording over the windows covering it (0 where
    // none does). Windows with an empty list are skipped. Throws AudioModelError (invalidConfiguration)
    // when there are fewer lists than window starts or the frame count is not finite.
    std::vector<float> aggregate(const std::vector<std::vector<float>>& windowProbabilities,
        std::span<const std::int64_t> windowStarts, std::int64_t totalSamples) const;
};

} // namespace SpeechVAD
