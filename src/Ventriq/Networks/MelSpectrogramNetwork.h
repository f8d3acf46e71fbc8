// MelSpectrogramNetwork.h - the native network behind MelSpectrogram.mlmodelc: the log-mel front end of
// Whisper over one 30-second window.
//
// 16 kHz samples, FFT of 400 points every 160 samples under a periodic Hann window, the signal reflected
// 200 samples at each end, power spectrum through Slaney mel filters (80 or 128, computed at load),
// log10 with a floor of 1e-10, clamped to 8 below the window's maximum, then (x + 4) / 4; 3000 frames
// per 480,000 samples. The contract is WhisperVariantFolder::melSpectrogramManifest; the mel count
// comes from the declared output shape. Keeps no state between predictions.
#pragma once

#include "Platform/Dsp/RealFFT.h"
#include "Platform/ModelRuntime/NativeNetwork.h"
#include "Ventriq/Networks/MelFilterBank.h"

namespace Platform::ModelRuntime {
struct NativeNetworkContext;
}

namespace Ventriq::Networks {

class MelSpectrogramNetwork final : public Platform::ModelRuntime::NativeNetwork {
public:
    static constexpr int fftSize = 400;
    static constexpr int hopLength = 160;

    // Throws MLModelError (InvalidModel) when the declared features are not the contract's.
    explicit MelSpectrogramNetwork(const Platform::ModelRuntime::NativeNetworkContext& context);

    Outputs predict(const Platform::ModelRuntime::MLFeatureProvider& inputs) override;

    // The log-mel spectrogram of `audio` (480,000 samples) as [mels][3000] floats.
    std::vector<float> logMel(std::span<const float> audio) const;

private:
    MelFilterBank m_filters;
    Platform::Dsp::RealFFT m_fft;
    std::vector<float> m_window;
};

} // namespace Ventriq::Networks
