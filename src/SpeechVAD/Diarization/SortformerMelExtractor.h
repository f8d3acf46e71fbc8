// SortformerMelExtractor.h - log-mel features of 16 kHz mono audio for the Sortformer diarizer, in one
// of two forms.
//
// Built-in: a centred STFT with reflect padding and a symmetric Hann window, a 512-point real FFT, an
// HTK-scale triangular filterbank with area normalisation and a natural logarithm floored at 1e-10.
// Power values are four times |DFT|² (the scale of a packed real FFT that yields twice the DFT). No
// pre-emphasis, dither or normalisation.
//
// Trained: the features a converted network learned from, with its own window, filterbank and settings
// (kept in its folder; the published network's: pre-emphasis 0.97, log(x + 2^-24), 16): zero centre
// padding, power |DFT|², floor(n / hop) valid frames, the rest of the matrix zero up to a multiple of 16. Feeding a
// trained network the built-in features would show it inputs it never learned.
//
// extract() keeps no state and only reads the extractor, so one extractor may serve several threads;
// it is owned by one diarizer.
#pragma once

#include "Platform/Dsp/RealFFT.h"
#include "SpeechVAD/Diarization/SortformerConfig.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace SpeechVAD {

class SortformerMelExtractor {
public:
    struct Features {
        // Frame-major: band m of frame t at t × nMels + m.
        std::vector<float> mel;
        int frames = 0;
        // Frames that stand for audio, at the front; the rest are padding (trained form only).
        int validFrames = 0;
    };

    // The front end a network was trained with: its window (nFFT values), filterbank (nMels × 257,
    // filter-major), pre-emphasis, the value added before the logarithm and the frame multiple the
    // matrix is padded to (0 or 1: none). The defaults are the published network's.
    struct TrainedFrontEnd {
        std::vector<float> window;
        std::vector<float> filterbank;
        float preEmphasis = 0.97f;
        float logGuard = 0x1p-24f;
        int padTo = 16;
    };

    // The built-in form. Reads nMels, nFFT (at most 512), hopLength (at least 1) and sampleRate of
    // `config`. Stops the program with "Failed to create vDSP FFT setup" when no FFT plan can be made.
    explicit SortformerMelExtractor(const SortformerConfig& config);
    // The trained form, with the sizes of `config`; `trained` must match them (an invariant: the
    // loader checks the folder's tensors first).
    SortformerMelExtractor(const SortformerConfig& config, TrainedFrontEnd trained);

    // Fills melFilterbank() from sampleRate() and nMels().
    void computeMelFilterbank();

    // The log-mel matrix of `audio`. Built-in: (n + 2 · (nFFT / 2) − nFFT) / hopLength + 1 frames (n / 160
    // + 1 with the defaults), all valid. Trained: n / hopLength valid frames, then zero frames up to a
    // multiple of 16 above n / hopLength + 1. Empty with 0 frames for empty audio.
    Features extract(std::span<const float> audio) const;

    bool isTrained() const { return m_trained.has_value(); }

    int sampleRate() const { return m_sampleRate; }
    int nFFT() const { return m_nFFT; }
    int hopLength() const { return m_hopLength; }
    int nMels() const { return m_nMels; }
    int paddedFFT() const { return m_paddedFFT; }
    unsigned log2PaddedFFT() const { return m_log2PaddedFFT; }
    // nFFT values. Built-in: 0.5 − 0.5 · cos(2π · i / (nFFT − 1)), in single precision.
    const std::vector<float>& window() const { return m_window; }
    // nMels × 257 weights, filter-major (filter m, bin k at m × 257 + k).
    const std::vector<float>& melFilterbank() const { return m_melFilterbank; }

    // FFT bins per frame: 0 ... 256.
    static constexpr int binCount = 257;

private:
    Features extractBuiltIn(std::span<const float> audio) const;
    Features extractTrained(std::span<const float> audio) const;
    // Log-mel rows of `frames` frames of `padded`, frame t starting at t × hopLength, with `powerScale`
    // times |DFT|² and the logarithm `logOf`.
    template <class Log>
    void logMel(const float* padded, std::int64_t frames, float powerScale, Log logOf, float* mel) const;

    int m_sampleRate;
    int m_nFFT;
    int m_hopLength;
    int m_nMels;
    int m_paddedFFT = 512;
    unsigned m_log2PaddedFFT = 9;
    Platform::Dsp::RealFFT m_fftSetup;
    std::vector<float> m_window;
    std::vector<float> m_melFilterbank;
    // Set in the trained form; its window and filterbank are moved into m_window and m_melFilterbank.
    std::optional<TrainedFrontEnd> m_trained;
};

} // namespace SpeechVAD
