// VoiceActivityDetector.cpp - ranges, silences and frame positions from per-frame voice flags.
#include "Ventriq/Audio/VoiceActivityDetector.h"

#include "Platform/Foundation/Invariant.h"

#include <algorithm>

namespace Ventriq {

// Turns per-frame voice flags into positions in the audio. Subclasses supply voiceActivity;
// activeSampleRanges calls it and merges neighbouring voice frames, while longestSilence takes
// flags the caller already has and answers in frames, which sampleIndex and seconds can convert.
// Only the three values set here are kept, and no method changes them.
VoiceActivityDetector::VoiceActivityDetector(
    std::int64_t sampleRate, std::int64_t frameLengthSamples, std::int64_t frameOverlapSamples)
    : m_sampleRate(sampleRate)
    , m_frameLengthSamples(frameLengthSamples)
    , m_frameOverlapSamples(frameOverlapSamples)
{
}

std::vector<bool> VoiceActivityDetector::voiceActivity(std::span<const float>) const
{
    TAVRIN_INVARIANT(false, "`voiceActivity` must be implemented by subclass");
    return {};
}

Platform::Async::Task<std::vector<bool>> VoiceActivityDetector::asyncVoiceActivity(std::vector<float> samples) const
{
    // The coroutine owns its by-value parameter, so the span passed on stays valid even if the
    // task runs after the caller's vector is gone.
    co_return voiceActivity(samples);
}

std::vector<std::pair<std::int64_t, std::int64_t>> VoiceActivityDetector::activeSampleRanges(
    std::span<const float> samples) const
{
    const auto flags = voiceActivity(samples);
    const auto count = static_cast<std::int64_t>(samples.size());
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    bool previousActive = false;
    for (std::size_t frame = 0; frame < flags.size(); ++frame) {
        if (!flags[frame]) {
            previousActive = false;
            continue;
        }
        const std::int64_t start = static_cast<std::int64_t>(frame) * m_frameLengthSamples;
        // The last frame may be partial, so its end is clamped to the audio. For 6000 samples,
        // frames of 1600 and flags voice, voice, silent, voice, the ranges are 0 to 3200 and 4800
        // to 6000.
        const std::int64_t end = std::min(start + m_frameLengthSamples, count);
        if (previousActive)
            ranges.back().second = end;
        else
            ranges.emplace_back(start, end);
        previousActive = true;
    }
    return ranges;
}

std::int64_t VoiceActivityDetector::sampleIndex(std::int64_t frame) const { return frame * m_frameLengthSamples; }

float VoiceActivityDetector::seconds(std::int64_t frame) const
{
    return static_cast<float>(frame * m_frameLengthSamples) / static_cast<float>(m_sampleRate);
}

std::optional<std::pair<std::int64_t, std::int64_t>> VoiceActivityDetector::longestSilence(
    const std::vector<bool>& flags) const
{
    std::optional<std::pair<std::int64_t, std::int64_t>> best;
    std::int64_t bestLength = 0;
    // Frame 0 can start a run, so -1 marks that none is open.
    std::int64_t runStart = -1;
    const auto count = static_cast<std::int64_t>(flags.size());
    for (std::int64_t frame = 0; frame <= count; ++frame) {
        // The loop goes one step past the last flag and treats it as not silent, which closes a
        // run that reaches the end.
        const bool silent = frame < count && !flags[static_cast<std::size_t>(frame)];
        if (silent && runStart < 0)
            runStart = frame;
        if (!silent && runStart >= 0) {
            // The strict comparison lets the earlier of two equally long runs win.
            if (frame - runStart > bestLength) {
                bestLength = frame - runStart;
                best.emplace(runStart, frame);
            }
            runStart = -1;
        }
    }
    return best;
}

} // namespace Ventriq
