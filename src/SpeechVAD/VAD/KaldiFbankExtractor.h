// KaldiFbankExtractor.h - 80-band log filterbank features of 16 kHz audio in 25-ms frames every 10 ms,
// Kaldi style: 16-bit sample scale, DC removal, pre-emphasis 0.97, the povey window, a 512-point DFT by
// table product and triangular mel filters without area normalisation. No dither, no normalisation.
// extract() only reads the extractor, so one extractor may serve several threads.
#pragma once

#include <span>
#include <vector>

namespace SpeechVAD {

class KaldiFbankExtractor {
public:
    KaldiFbankExtractor();

    static constexpr int sampleRate = 16000;
    static constexpr int frameLength = 400;
    static constexpr int frameShift = 160;
    static constexpr int nMels = 80;
    static constexpr int nFFT = 512;
    static constexpr int nBins = 257;
    static constexpr float preemphCoeff = 0.97f;

    // Frame-major, nMels values per frame; empty below frameLength samples, the incomplete tail ignored.
    std::vector<float> extract(std::span<const float> samples) const;

    const std::vector<float>& window() const { return m_window; }
    // nMels × nBins weights, filter-major.
    const std::vector<float>& melFilterbank() const { return m_melFilterbank; }

    static std::vector<float> makeMelFilterbank(int mels, int bins, int rate, int fftSize);

private:
    std::vector<float> m_window;
    // nBins × nFFT tables, row k holding cos and sin of 2π k j / nFFT.
    std::vector<float> m_dftCos;
    std::vector<float> m_dftSin;
    std::vector<float> m_melFilterbank;
};

} // namespace SpeechVAD
