// EnergyVAD.cpp - frame energies against a threshold.
#include "Ventriq/Audio/EnergyVAD.h"

#include "Ventriq/Audio/AudioProcessor.h"

#include <cmath>

namespace Ventriq {

// Supplies the energy rule to the detector base: voiceActivity works out how many frames the
// samples fill and leaves the measuring to AudioProcessor::frameVoiceActivity. The base class
// turns the resulting flags into ranges and silences.
EnergyVAD::EnergyVAD(
    std::int64_t sampleRate, std::int64_t frameLengthSamples, std::int64_t frameOverlapSamples, float energyThreshold)
    : VoiceActivityDetector(sampleRate, frameLengthSamples, frameOverlapSamples)
    , m_energyThreshold(energyThreshold)
{
}

EnergyVAD EnergyVAD::fromSeconds(
    std::int64_t sampleRate, float frameLengthSeconds, float frameOverlapSeconds, float energyThreshold)
{
    const auto rate = static_cast<float>(sampleRate);
    return EnergyVAD(sampleRate, static_cast<std::int64_t>(frameLengthSeconds * rate),
        static_cast<std::int64_t>(frameOverlapSeconds * rate), energyThreshold);
}

std::shared_ptr<EnergyVAD> EnergyVAD::makeDefault() { return std::make_shared<EnergyVAD>(16000, 1600, 0, 0.02f); }

std::vector<bool> EnergyVAD::voiceActivity(std::span<const float> samples) const
{
    // The division is done in floating point so that a partial last frame gets a flag too: 4000
    // samples in frames of 1600 give 2.5, so 3 flags. Empty input gives none.
    const auto frameCount = static_cast<std::int64_t>(
        std::ceil(static_cast<double>(samples.size()) / static_cast<double>(frameLengthSamples())));
    return AudioProcessor::frameVoiceActivity(
        samples, frameCount, frameLengthSamples(), frameOverlapSamples(), m_energyThreshold);
}

} // namespace Ventriq
