// MelFeatureExtractor.h - the speaker-embedding network's features: 80 log-mel bands of 16 kHz audio
// every 10 ms (pre-emphasis 0.97, reflect padding by 200, symmetric Hamming window of 400, 512-point real
// FFT, area-normalised triangular filters from 20 Hz to 8 kHz, natural logarithm floored at 1e-10), with
// each band's mean over the recording taken off.
//
// Power values are four times |DFT|² (the scale of a packed real FFT that yields twice the DFT), as the
// network was fed. extract() keeps no state and only reads the extractor: any thread, several at once.
#pragma once

#include "Platform/Dsp/RealFFT.h"

#include <span>
#include <vector>

namespace SpeechVAD {

class MelFeatureExtractor {
public:
    struct Features {
        // Frame-major: band j of frame t at t × 80 + j.
        std::vector<float> features;
        int frames = 0;
    };

    // Stops the program with "Failed to create vDSP FFT setup" when no FFT plan can be made.
    MelFeatureExtractor();

    // Fills melFilterbank().
    void computeMelFilterbank();

    // n / 160 + 1 frames of n samples. Empty audio gives no frames (the padding needs one sample).
    Features extract(std::span<const float> audio) const;

    int sampleRate() const { return 16000; }
    int nFFT() const { return 400; }
    int hopLength() const { return 160; }
    int nMels() const { return 80; }
    float preEmphasis() const { return 0.97f; }
    int paddedFFT() const { return 512; }
    unsigned log2PaddedFFT() const { return 9; }
    // 0.54 − 0.46 · cos(2π · i / 399).
    const std::vector<float>& window() const { return m_window; }
    // 80 × 257 weights, filter-major (filter j, bin k at j × 257 + k).
    const std::vector<float>& melFilterbank() const { return m_melFilterbank; }

    static constexpr int binCount = 257;

private:
    Platform::Dsp::RealFFT m_fftSetup;
    std::vector<float> m_window;
    std::vector<float> m_melFilterbank;
};

} // namespace SpeechVAD
