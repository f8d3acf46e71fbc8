// SortformerMelExtractor.cpp - window, filterbank and the framed log-mel transform.
#include "SpeechVAD/Diarization/SortformerMelExtractor.h"

#include "Platform/Foundation/Invariant.h"
#include "Platform/Tensor/Matmul.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

namespace SpeechVAD {

namespace {

    Platform::Dsp::RealFFT makeSortformerFFT(int size)
    {
        try {
            return Platform::Dsp::RealFFT(size);
        } catch (const std::exception&) {
            TAVRIN_FATAL("Failed to create vDSP FFT setup");
        }
    }

    double hzToMel(double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); }
    double melToHz(double mel) { return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0); }

    constexpr float logFloor = 1e-10f;

} // namespace

SortformerMelExtractor::SortformerMelExtractor(const SortformerConfig& config)
    : m_sampleRate(config.sampleRate)
    , m_nFFT(config.nFFT)
    , m_hopLength(config.hopLength)
    , m_nMels(config.nMels)
    , m_fftSetup(makeSortformerFFT(512))
{
    TAVRIN_INVARIANT(m_nFFT >= 2 && m_nFFT <= m_paddedFFT && m_hopLength >= 1 && m_nMels >= 1,
        "SortformerMelExtractor: window, hop or band count outside its limits");
    m_window.resize(static_cast<std::size_t>(m_nFFT));
    const float twoPi = 6.283185f;
    const float denominator = static_cast<float>(m_nFFT - 1);
    for (int i = 0; i < m_nFFT; ++i)
        m_window[i] = 0.5f - 0.5f * std::cos(twoPi * static_cast<float>(i) / denominator);
    computeMelFilterbank();
}

void SortformerMelExtractor::computeMelFilterbank()
{
    const double nyquist = m_sampleRate / 2.0;
    const double topMel = hzToMel(nyquist);
    std::vector<double> edges(static_cast<std::size_t>(m_nMels) + 2);
    for (std::size_t j = 0; j < edges.size(); ++j)
        edges[j] = melToHz(topMel * static_cast<double>(j) / (m_nMels + 1));

    m_melFilterbank.assign(static_cast<std::size_t>(m_nMels) * binCount, 0.0f);
    for (int l = 0; l < m_nMels; ++l) {
        const double lower = edges[l], centre = edges[l + 1], upper = edges[l + 2];
        // Equal area for every filter, whatever its width.
        const double area = 2.0 / (upper - lower);
        for (int k = 0; k < binCount; ++k) {
            const double frequency = static_cast<double>(k) * m_sampleRate / m_paddedFFT;
            const double rising = (frequency - lower) / (centre - lower);
            const double falling = (upper - frequency) / (upper - centre);
            const double weight = std::max(0.0, std::min(rising, falling));
            m_melFilterbank[static_cast<std::size_t>(l) * binCount + k] = static_cast<float>(weight * area);
        }
    }
}

SortformerMelExtractor::Features SortformerMelExtractor::extract(std::span<const float> audio) const
{
    Features features;
    const auto n = static_cast<std::int64_t>(audio.size());
    if (n == 0)
        return features;
    const std::int64_t pad = m_nFFT / 2;
    const std::int64_t paddedLength = n + 2 * pad;
    if (paddedLength < m_nFFT)
        return features;

    // Reflection at both ends; clamped for audio shorter than the padding.
    std::vector<float> padded(static_cast<std::size_t>(paddedLength));
    for (std::int64_t k = 0; k < pad; ++k)
        padded[k] = audio[std::clamp<std::int64_t>(pad - k, 0, n - 1)];
    std::copy(audio.begin(), audio.end(), padded.begin() + pad);
    for (std::int64_t m = 0; m < pad; ++m)
        padded[n + pad + m] = audio[std::max<std::int64_t>(n - 2 - m, 0)];

    const std::int64_t frames = (paddedLength - m_nFFT) / m_hopLength + 1;
    std::vector<float> frame(static_cast<std::size_t>(m_paddedFFT), 0.0f);
    std::vector<std::complex<float>> spectrum(static_cast<std::size_t>(binCount));
    std::vector<float> power(static_cast<std::size_t>(frames * binCount));
    for (std::int64_t t = 0; t < frames; ++t) {
        const float* start = padded.data() + t * m_hopLength;
        for (int i = 0; i < m_nFFT; ++i)
            frame[i] = start[i] * m_window[i];
        m_fftSetup.forward(frame, spectrum);
        float* row = power.data() + t * binCount;
        // The packed transform the features were made with doubles every bin: power is 4 |X|².
        for (int k = 0; k < binCount; ++k)
            row[k] = 4.0f * (spectrum[k].real() * spectrum[k].real() + spectrum[k].imag() * spectrum[k].imag());
    }

    features.frames = static_cast<int>(frames);
    features.mel.resize(static_cast<std::size_t>(frames * m_nMels));
    Platform::Tensor::Detail::gemm(frames, m_nMels, binCount, 1.0f, power.data(), binCount, m_melFilterbank.data(),
        binCount, Platform::Tensor::Detail::TransposeB::yes, 0.0f, features.mel.data(), m_nMels);
    const float largest = std::numeric_limits<float>::max();
    for (float& value : features.mel)
        value = std::log(std::clamp(value, logFloor, largest));
    return features;
}

} // namespace SpeechVAD
