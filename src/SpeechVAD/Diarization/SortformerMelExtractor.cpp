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

SortformerMelExtractor::SortformerMelExtractor(const SortformerConfig& config, TrainedFrontEnd trained)
    : SortformerMelExtractor(config)
{
    TAVRIN_INVARIANT(trained.window.size() == static_cast<std::size_t>(m_nFFT)
            && trained.filterbank.size() == static_cast<std::size_t>(m_nMels) * binCount,
        "SortformerMelExtractor: the trained window or filterbank does not fit the sizes");
    m_window = std::move(trained.window);
    m_melFilterbank = std::move(trained.filterbank);
    trained.window.clear();
    trained.filterbank.clear();
    m_trained = std::move(trained);
}

SortformerMelExtractor::Features SortformerMelExtractor::extract(std::span<const float> audio) const
{
    if (audio.empty())
        return {};
    return m_trained ? extractTrained(audio) : extractBuiltIn(audio);
}

template <class Log>
void SortformerMelExtractor::logMel(
    const float* padded, std::int64_t frames, float powerScale, Log logOf, float* mel) const
{
    std::vector<float> frame(static_cast<std::size_t>(m_paddedFFT), 0.0f);
    std::vector<std::complex<float>> spectrum(static_cast<std::size_t>(binCount));
    std::vector<float> power(static_cast<std::size_t>(frames * binCount));
    for (std::int64_t t = 0; t < frames; ++t) {
        const float* start = padded + t * m_hopLength;
        for (int i = 0; i < m_nFFT; ++i)
            frame[i] = start[i] * m_window[i];
        m_fftSetup.forward(frame, spectrum);
        float* row = power.data() + t * binCount;
        for (int k = 0; k < binCount; ++k)
            row[k] = powerScale * std::norm(spectrum[k]);
    }
    Platform::Tensor::Detail::gemm(frames, m_nMels, binCount, 1.0f, power.data(), binCount, m_melFilterbank.data(),
        binCount, Platform::Tensor::Detail::TransposeB::yes, 0.0f, mel, m_nMels);
    for (std::int64_t i = 0; i < frames * m_nMels; ++i)
        mel[i] = logOf(mel[i]);
}

SortformerMelExtractor::Features SortformerMelExtractor::extractBuiltIn(std::span<const float> audio) const
{
    Features features;
    const auto n = static_cast<std::int64_t>(audio.size());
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
    features.frames = static_cast<int>(frames);
    features.validFrames = features.frames;
    features.mel.resize(static_cast<std::size_t>(frames * m_nMels));
    const float largest = std::numeric_limits<float>::max();
    // The packed transform the features were made with doubles every bin: power is 4 |X|².
    logMel(
        padded.data(), frames, 4.0f, [largest](float value) { return std::log(std::clamp(value, logFloor, largest)); },
        features.mel.data());
    return features;
}

SortformerMelExtractor::Features SortformerMelExtractor::extractTrained(std::span<const float> audio) const
{
    Features features;
    const auto n = static_cast<std::int64_t>(audio.size());
    const std::int64_t pad = m_nFFT / 2;
    const std::int64_t paddedLength = n + 2 * pad;

    // Pre-emphasis over the recording, then zeros on both sides.
    std::vector<float> padded(static_cast<std::size_t>(paddedLength), 0.0f);
    const float preEmphasis = m_trained->preEmphasis;
    padded[pad] = audio[0];
    for (std::int64_t i = 1; i < n; ++i)
        padded[pad + i] = audio[i] - preEmphasis * audio[i - 1];

    // The transform gives n / hop + 1 frames; the last one, reaching past the audio, is not counted as
    // valid, and the matrix is padded with zero frames to a multiple of padTo.
    const std::int64_t transformFrames = (paddedLength - m_nFFT) / m_hopLength + 1;
    const std::int64_t valid = n / m_hopLength;
    const std::int64_t multiple = std::max(m_trained->padTo, 1);
    const std::int64_t frames = (transformFrames + multiple - 1) / multiple * multiple;
    features.frames = static_cast<int>(frames);
    features.validFrames = static_cast<int>(valid);
    features.mel.assign(static_cast<std::size_t>(frames * m_nMels), 0.0f);
    const float guard = m_trained->logGuard;
    if (valid > 0)
        logMel(
            padded.data(), valid, 1.0f, [guard](float value) { return std::log(std::max(value, 0.0f) + guard); },
            features.mel.data());
    return features;
}

} // namespace SpeechVAD
