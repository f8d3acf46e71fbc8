// MelFeatureExtractor.cpp - window, filterbank and the framed, mean-normalised log-mel transform.
#include "SpeechVAD/Speaker/MelFeatureExtractor.h"

#include "Platform/Foundation/Invariant.h"
#include "Platform/Tensor/Matmul.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>

namespace SpeechVAD {

namespace {

    Platform::Dsp::RealFFT makeSpeakerFeatureFFT()
    {
        try {
            return Platform::Dsp::RealFFT(512);
        } catch (const std::exception&) {
            TAVRIN_FATAL("Failed to create vDSP FFT setup");
        }
    }

    // The mel scale at 20 Hz and 8000 Hz, as the network's features were made.
    constexpr double speakerMelLow = 31.748478;
    constexpr double speakerMelHigh = 2840.0232;
    constexpr float speakerLogFloor = 1e-10f;

} // namespace

MelFeatureExtractor::MelFeatureExtractor()
    : m_fftSetup(makeSpeakerFeatureFFT())
{
    m_window.resize(400);
    for (int i = 0; i < 400; ++i)
        m_window[static_cast<std::size_t>(i)]
            = static_cast<float>(0.54 - 0.46 * std::cos(2.0 * M_PI * static_cast<double>(i) / 399.0));
    computeMelFilterbank();
}

void MelFeatureExtractor::computeMelFilterbank()
{
    constexpr int points = 82;
    std::vector<double> hertz(points);
    const double step = (speakerMelHigh - speakerMelLow) / (points - 1);
    for (int i = 0; i < points; ++i)
        hertz[static_cast<std::size_t>(i)] = 700.0 * (std::pow(10.0, (speakerMelLow + step * i) / 2595.0) - 1.0);

    m_melFilterbank.assign(static_cast<std::size_t>(nMels()) * binCount, 0.0f);
    for (int j = 0; j < nMels(); ++j) {
        const double lower = hertz[j], centre = hertz[j + 1], upper = hertz[j + 2];
        const double area = 2.0 / (upper - lower);
        for (int k = 0; k < binCount; ++k) {
            const double frequency = k == binCount - 1 ? 8000.0 : k * 16000.0 / 512.0;
            const double weight = std::max(
                0.0, std::min((frequency - lower) / (centre - lower), (upper - frequency) / (upper - centre)));
            m_melFilterbank[static_cast<std::size_t>(j) * binCount + k] = static_cast<float>(weight * area);
        }
    }
}

MelFeatureExtractor::Features MelFeatureExtractor::extract(std::span<const float> audio) const
{
    Features result;
    const auto n = static_cast<std::int64_t>(audio.size());
    if (n == 0)
        return result;

    std::vector<float> emphasised(audio.begin(), audio.end());
    for (std::int64_t i = n - 1; i > 0; --i)
        emphasised[i] = audio[i] - preEmphasis() * audio[i - 1];

    constexpr std::int64_t pad = 200;
    std::vector<float> padded(static_cast<std::size_t>(n + 2 * pad));
    for (std::int64_t k = 0; k < pad; ++k)
        padded[k] = emphasised[std::clamp<std::int64_t>(pad - k, 0, n - 1)];
    std::copy(emphasised.begin(), emphasised.end(), padded.begin() + pad);
    for (std::int64_t m = 0; m < pad; ++m)
        padded[n + pad + m] = emphasised[std::clamp<std::int64_t>(n - 2 - m, 0, n - 1)];

    const std::int64_t frames = n / hopLength() + 1;
    std::vector<float> frame(512, 0.0f);
    std::vector<std::complex<float>> spectrum(binCount);
    std::vector<float> power(static_cast<std::size_t>(frames * binCount));
    for (std::int64_t t = 0; t < frames; ++t) {
        const float* start = padded.data() + t * hopLength();
        for (int i = 0; i < nFFT(); ++i)
            frame[i] = start[i] * m_window[i];
        m_fftSetup.forward(frame, spectrum);
        float* row = power.data() + t * binCount;
        for (int k = 0; k < binCount; ++k)
            row[k] = 4.0f * (spectrum[k].real() * spectrum[k].real() + spectrum[k].imag() * spectrum[k].imag());
    }

    const int bands = nMels();
    result.frames = static_cast<int>(frames);
    result.features.resize(static_cast<std::size_t>(frames * bands));
    Platform::Tensor::Detail::gemm(frames, bands, binCount, 1.0f, power.data(), binCount, m_melFilterbank.data(),
        binCount, Platform::Tensor::Detail::TransposeB::yes, 0.0f, result.features.data(), bands);
    const float largest = std::numeric_limits<float>::max();
    for (float& value : result.features)
        value = std::log(std::clamp(value, speakerLogFloor, largest));

    std::vector<double> means(static_cast<std::size_t>(bands), 0.0);
    for (std::int64_t t = 0; t < frames; ++t)
        for (int j = 0; j < bands; ++j)
            means[j] += result.features[t * bands + j];
    for (auto& mean : means)
        mean /= static_cast<double>(frames);
    for (std::int64_t t = 0; t < frames; ++t)
        for (int j = 0; j < bands; ++j)
            result.features[t * bands + j] = static_cast<float>(result.features[t * bands + j] - means[j]);
    return result;
}

} // namespace SpeechVAD
