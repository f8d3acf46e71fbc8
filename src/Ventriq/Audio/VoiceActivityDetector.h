// VoiceActivityDetector.h - the base of the engine's voice activity detectors: one voice flag per frame
// of 16 kHz samples, and the sample ranges, silences and frame positions derived from those flags.
//
// A detector never changes after construction, so one instance serves any number of callers on any
// thread; hold it in a std::shared_ptr when several owners share it.
#pragma once

#include "Platform/Async/Task.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace Ventriq {

class VoiceActivityDetector {
public:
    VoiceActivityDetector(std::int64_t sampleRate, std::int64_t frameLengthSamples, std::int64_t frameOverlapSamples);
    virtual ~VoiceActivityDetector() = default;

    std::int64_t sampleRate() const { return m_sampleRate; }
    std::int64_t frameLengthSamples() const { return m_frameLengthSamples; }
    std::int64_t frameOverlapSamples() const { return m_frameOverlapSamples; }

    // One flag per frame, true for voice. The base has no detection of its own: calling it stops the
    // program, so every detector in use supplies it.
    virtual std::vector<bool> voiceActivity(std::span<const float> samples) const;
    // voiceActivity() of the same samples as a task (the samples are copied into it).
    virtual Platform::Async::Task<std::vector<bool>> asyncVoiceActivity(std::vector<float> samples) const;
    // Sample ranges [start, end) of consecutive voice frames; the overlap plays no part here.
    virtual std::vector<std::pair<std::int64_t, std::int64_t>> activeSampleRanges(std::span<const float> samples) const;
    virtual std::int64_t sampleIndex(std::int64_t frame) const;
    virtual float seconds(std::int64_t frame) const;
    // The first longest run [start, end) of silent frames; nothing when no frame is silent.
    virtual std::optional<std::pair<std::int64_t, std::int64_t>> longestSilence(const std::vector<bool>& flags) const;

private:
    std::int64_t m_sampleRate;
    std::int64_t m_frameLengthSamples;
    std::int64_t m_frameOverlapSamples;
};

} // namespace Ventriq
