// SortformerMelExtractor.h - log-mel features of 16 kHz mono audio for the Sortformer diarizer: a
// centred STFT with reflect padding and a symmetric Hann window, a 512-point real FFT, an HTK-scale
// triangular filterbank with area normalisation and a natural logarithm floored at 1e-10.
//
// Power values are four times |DFT|² (the scale of a packed real FFT that yields twice the DFT), as
// the network was fed. No pre-emphasis, dither or normalisation. extract() keeps no state and only
// reads the extractor, so one extractor may serve several threads; it is owned by one diarizer.
#pragma once

#include "Platform/Dsp/RealFFT.h"
#include "SpeechVAD/Diarization/SortformerConfig.h"

#include <span>
#include <vector>

namespace SpeechVAD {

class SortformerMelExtractor {
public:
    struct Features {
        // Frame-major: band m of frame t at t × nMels + m.
        std::vector<float> mel;
        int frames = 0;
    };

    // Reads nMels, nFFT (at most 512), hopLength (at least 1) and sampleRate of `config`. Stops the
    // program with "Failed to create vDSP FFT setup" when no FFT plan can be made.
    explicit SortformerMelExtractor(const SortformerConfig& config);

    // Fills melFilterbank() from sampleRate() and nMels().
    void computeMelFilterbank();

    // The log-mel matrix of `audio`: (n + 2 · (nFFT / 2) − nFFT) / hopLength + 1 frames (n / 160 + 1
    // with the defaults); empty with 0 frames for empty audio.
    Features extract(std::span<const float> audio) const;

    int sampleRate() const { return m_sampleRate; }
    int nFFT() const { return m_nFFT; }
    int hopLength() const { return m_hopLength; }
    int nMels() const { return m_nMels; }
    int paddedFFT() const { return m_paddedFFT; }
    unsigned log2PaddedFFT() const { return m_log2PaddedFFT; }
    // nFFT values: 0.5 − 0.5 · cos(2π · i / (nFFT − 1)), in single precision.
    const std::vector<float>& window() const { return m_window; }
    // nMels × 257 weights, filter-major (filter m, bin k at m × 257 + k).
    const std::vector<float>& melFilterbank() const { return m_melFilterbank; }

    // FFT bins per frame: 0 ... 256.
    static constexpr int binCount = 257;

private:
    int m_sampleRate;
    int m_nFFT;
    int m_hopLength;
    int m_nMels;
    int m_paddedFFT = 512;
    unsigned m_log2PaddedFFT = 9;
    Platform::Dsp::RealFFT m_fftSetup;
    std::vector<float> m_window;
    std::vector<float> m_melFilterbank;
};

} // namespace SpeechVAD
