// EnergyVAD.h - a voice activity detector by frame energy: a frame is voice when the root mean square
// of its samples (and of the overlap past its end) is above a threshold. Immutable; any thread.
#pragma once

#include "Ventriq/Audio/VoiceActivityDetector.h"

#include <memory>

namespace Ventriq {

class EnergyVAD final : public VoiceActivityDetector {
public:
    EnergyVAD(std::int64_t sampleRate, std::int64_t frameLengthSamples, std::int64_t frameOverlapSamples,
        float energyThreshold);
    // Frame length and overlap in seconds, each times the rate and truncated to samples.
    static EnergyVAD fromSeconds(
        std::int64_t sampleRate, float frameLengthSeconds, float frameOverlapSeconds, float energyThreshold);
    // 16 kHz, frames of 1600 samples (0.1 s) without overlap, threshold 0.02: the detector used wherever
    // one is needed and none was given.
    static std::shared_ptr<EnergyVAD> makeDefault();

    float energyThreshold() const { return m_energyThreshold; }

    // ceil(sample count / frame length) flags; a frame exactly at the threshold is silence.
    std::vector<bool> voiceActivity(std::span<const float> samples) const override;

private:
    float m_energyThreshold;
};

} // namespace Ventriq
