// MelPreprocessor.h - the recogniser's front end: mono samples to normalised log-mel features.
//
// Built once per loaded model from its configuration (window, filterbank and FFT plan), then
// immutable: compute() keeps every buffer local, so several threads may use one front end at once.
#pragma once

#include "ParakeetASR/ParakeetConfig.h"
#include "Platform/Dsp/RealFFT.h"
#include "Platform/ModelRuntime/MLMultiArray.h"

#include <cstdint>
#include <span>
#include <vector>

namespace ParakeetASR {

class MelPreprocessor {
public:
    struct Features {
        // Half precision, [1, numMelBins, T] with T = samples / hopLength + 1; the last frame is zero.
        Platform::ModelRuntime::MLMultiArray features;
        // N = T - 1: the frames the statistics were taken over.
        std::int64_t validFrames = 0;
    };

    // The transform is always 512 points (257 bins), whatever the configuration's nFFT says.
    static constexpr std::int64_t paddedFFT = 512;
    static constexpr std::uint64_t log2PaddedFFT = 9;
    static constexpr std::int64_t nBins = paddedFFT / 2 + 1;
    // Samples reflected at each end.
    static constexpr std::int64_t reflectPad = 256;
    // Added to each mel energy before the logarithm (2^-24).
    static constexpr float logGuard = 5.9604645e-8f;

    // `config` must satisfy ParakeetConfig's checks (config.json decoding enforces them). Stops the
    // program when no FFT plan can be made (memory exhausted).
    explicit MelPreprocessor(const ParakeetConfig& config);

    // Features of mono samples at config().sampleRate. Throws AudioModelError::inferenceFailed ("mel",
    // "Audio too short") for fewer samples than the reflection needs (257) or than two frames of
    // statistics need (2 × hopLength: 320 by default), and MLModelError when the array is too large.
    Features compute(std::span<const float> audio) const;

    const ParakeetConfig& config() const { return m_config; }
    // winLength values of the periodic Hann window.
    const std::vector<float>& hannWindow() const { return m_hannWindow; }
    // numMelBins rows of nBins weights (Slaney mel scale and area normalisation, 0 Hz to sampleRate / 2).
    const std::vector<float>& melFilterbank() const { return m_melFilterbank; }

private:
    ParakeetConfig m_config;
    Platform::Dsp::RealFFT m_fft;
    std::vector<float> m_hannWindow;
    std::vector<float> m_melFilterbank;
};

} // namespace ParakeetASR
