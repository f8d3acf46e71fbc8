// AudioProcessorEnergy.cpp - energy measures, the relative level, the voice tests over levels and frames.
#include "Ventriq/Audio/AudioProcessor.h"

#include "Ventriq/Audio/EnergyVAD.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Ventriq {

// Measures loudness as a root mean square and builds the level and voice tests on it. energyStats,
// relativeLevel and frameVoiceActivity all go through rmsEnergy, so empty input counts as energy 0
// in each of them. hasRecentVoice works on levels already computed, not on samples. speechRanges
// takes the longer path: the default EnergyVAD calls back into frameVoiceActivity and merges the
// flags into ranges. No state is kept between calls.
float AudioProcessor::rmsEnergy(std::span<const float> samples)
{
    if (samples.empty())
        return 0;
    double sum = 0;
    for (float sample : samples)
        sum += double(sample) * sample;
    return static_cast<float>(std::sqrt(sum / double(samples.size())));
}

AudioProcessor::EnergyStats AudioProcessor::energyStats(std::span<const float> samples)
{
    if (samples.empty())
        return {};
    // The minimum starts at infinity so that the first sample replaces it; the early return above
    // keeps that infinity from reaching callers on empty input.
    EnergyStats stats { rmsEnergy(samples), 0, std::numeric_limits<float>::infinity() };
    for (float sample : samples) {
        stats.max = std::max(stats.max, std::fabs(sample));
        stats.min = std::min(stats.min, std::fabs(sample));
    }
    return stats;
}

float AudioProcessor::relativeLevel(std::span<const float> samples, std::optional<float> reference)
{
    const float signalDb = 20 * std::log10(rmsEnergy(samples));
    // The floor keeps the logarithm finite for a silent reference. With reference 0.001 (-60 dB)
    // and signal 0.01 (-40 dB) the level is 20 / 60, about 0.33. An infinite reference, as for a
    // recording's first buffer, ends in not-a-number and so in 0.
    const float referenceDb = reference ? 20 * std::log10(std::max(*reference, 1e-8f)) : -60.0f;
    float level = (signalDb - referenceDb) / (0 - referenceDb);
    if (level > 1)
        level = 1;
    // Also turns a level that is not a number into 0.
    return level >= 0 ? level : 0;
}

bool AudioProcessor::hasRecentVoice(std::span<const float> levels, float lookbackSeconds, float threshold)
{
    const float frames = lookbackSeconds / 0.1f;
    const std::size_t wanted = frames > 0 ? static_cast<std::size_t>(frames) : 0;
    const auto window = levels.last(std::min(wanted, levels.size()));
    // The window runs oldest to newest, and the newest levels may be left out: of 30 levels the
    // first 20 are examined, of 15 the first 10, of 8 all.
    const std::size_t examined = std::min(window.size() > 20 ? window.size() - 10 : std::size_t(10), window.size());
    return std::any_of(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(examined),
        [threshold](float level) { return level > threshold; });
}

std::vector<bool> AudioProcessor::frameVoiceActivity(std::span<const float> samples, std::int64_t frameCount,
    std::int64_t frameLengthSamples, std::int64_t frameOverlapSamples, float energyThreshold)
{
    std::vector<bool> flags;
    const auto count = static_cast<std::int64_t>(samples.size());
    for (std::int64_t frame = 0; frame < frameCount; ++frame) {
        // Both bounds are clamped, so a last frame may be short and a frame past the end is empty
        // with energy 0. With 4000 samples and frames of 1600, frame 2 covers 3200 to 4000.
        const std::int64_t start = std::min(frame * frameLengthSamples, count);
        const std::int64_t end = std::min(start + frameLengthSamples + frameOverlapSamples, count);
        const float energy
            = rmsEnergy(samples.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        flags.push_back(energy > energyThreshold);
    }
    return flags;
}

std::vector<std::pair<std::int64_t, std::int64_t>> AudioProcessor::speechRanges(std::span<const float> samples)
{
    return EnergyVAD::makeDefault()->activeSampleRanges(samples);
}

} // namespace Ventriq
