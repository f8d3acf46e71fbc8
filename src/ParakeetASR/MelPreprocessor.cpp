// MelPreprocessor.cpp - window, filterbank and the per-call feature computation (FFTW for the frames,
// one sgemm for the mel projection).
#include "ParakeetASR/MelPreprocessor.h"

#include "AudioCommon/Protocols/AudioModelError.h"
#include "Platform/Foundation/Invariant.h"
#include "Platform/ModelRuntime/MLMultiArrayDataType.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <exception>
#include <optional>

namespace ParakeetASR {

using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;

namespace {

    std::vector<float> periodicHann(std::int64_t length)
    {
        std::vector<float> window(static_cast<std::size_t>(length));
        for (std::int64_t k = 0; k < length; ++k)
            window[k] = 0.5f * (1.0f - std::cos(6.283185f * static_cast<float>(k) / static_cast<float>(length)));
        return window;
    }

    float hertzToMel(float hertz)
    {
        if (hertz < 1000.0f)
            return 3.0f * hertz / 200.0f;
        return 15.0f + std::log(hertz / 1000.0f) * 14.545078f;
    }

    float melToHertz(float mel)
    {
        if (mel < 15.0f)
            return 200.0f * mel / 3.0f;
        return 1000.0f * std::exp((mel - 15.0f) * 0.06875177f);
    }

    std::vector<float> slaneyFilterbank(std::int64_t bands, float sampleRate)
    {
        const std::int64_t bins = MelPreprocessor::nBins;
        std::vector<float> frequencies(bins);
        for (std::int64_t i = 0; i < bins; ++i)
            frequencies[i] = sampleRate * static_cast<float>(i) / static_cast<float>(MelPreprocessor::paddedFFT);
        const float topMel = hertzToMel(sampleRate / 2.0f);
        std::vector<float> edges(static_cast<std::size_t>(bands + 2));
        for (std::int64_t j = 0; j < bands + 2; ++j)
            edges[j] = melToHertz(topMel * static_cast<float>(j) / static_cast<float>(bands + 1));

        std::vector<float> weights(static_cast<std::size_t>(bands * bins), 0.0f);
        for (std::int64_t b = 0; b < bands; ++b) {
            const float lowerGap = edges[b + 1] - edges[b];
            const float upperGap = edges[b + 2] - edges[b + 1];
            const float area = 2.0f / (edges[b + 2] - edges[b]);
            for (std::int64_t i = 0; i < bins; ++i) {
                const float rising = (frequencies[i] - edges[b]) / lowerGap;
                const float falling = (edges[b + 2] - frequencies[i]) / upperGap;
                weights[b * bins + i] = std::max(0.0f, std::min(rising, falling)) * area;
            }
        }
        return weights;
    }

    Platform::Dsp::RealFFT makeTransform()
    {
        std::optional<Platform::Dsp::RealFFT> transform;
        try {
            transform.emplace(static_cast<int>(MelPreprocessor::paddedFFT));
        } catch (const std::exception&) {
            TAVRIN_FATAL("Failed to create the FFT setup");
        }
        return std::move(*transform);
    }

} // namespace

MelPreprocessor::MelPreprocessor(const ParakeetConfig& config)
    : m_config(config)
    , m_fft(makeTransform())
    , m_hannWindow(periodicHann(config.winLength))
    , m_melFilterbank(slaneyFilterbank(config.numMelBins, static_cast<float>(config.sampleRate)))
{
    TAVRIN_INVARIANT(
        config.hopLength >= 1 && config.winLength >= 1 && config.winLength <= paddedFFT && config.numMelBins >= 1,
        "MelPreprocessor: the configuration was not checked");
}

MelPreprocessor::Features MelPreprocessor::compute(std::span<const float> audio) const
{
    const std::int64_t count = static_cast<std::int64_t>(audio.size());
    const std::int64_t hop = m_config.hopLength;
    // The left reflection reads samples 1 ... 256, and the statistics need two valid frames (one
    // frame leaves the standard deviation 0 / 0).
    if (count <= reflectPad || count / hop < 2)
        throw AudioCommon::AudioModelError::inferenceFailed("mel", "Audio too short");

    std::vector<float> padded(static_cast<std::size_t>(count + 2 * reflectPad));
    float* signal = padded.data() + reflectPad;
    signal[0] = audio[0];
    for (std::int64_t i = 1; i < count; ++i)
        signal[i] = audio[i] - m_config.preEmphasis * audio[i - 1];
    for (std::int64_t k = 1; k <= reflectPad; ++k) {
        signal[-k] = signal[k];
        signal[count - 1 + k] = signal[std::max<std::int64_t>(count - 1 - k, 0)];
    }

    const std::int64_t frames = count / hop + 1;
    const std::int64_t validFrames = frames - 1;
    const std::int64_t window = m_config.winLength;
    std::vector<float> frame(static_cast<std::size_t>(paddedFFT), 0.0f);
    std::vector<std::complex<float>> spectrum(static_cast<std::size_t>(nBins));
    std::vector<float> power(static_cast<std::size_t>(frames * nBins));
    for (std::int64_t t = 0; t < frames; ++t) {
        const float* start = padded.data() + t * hop;
        for (std::int64_t k = 0; k < window; ++k)
            frame[k] = start[k] * m_hannWindow[k];
        m_fft.forward(frame, spectrum);
        float* row = power.data() + t * nBins;
        // Four times |X|²: the scale of a transform that returns twice the plain DFT.
        for (std::int64_t k = 0; k < nBins; ++k)
            row[k] = 4.0f * std::norm(spectrum[k]);
    }

    const std::int64_t bands = m_config.numMelBins;
    std::vector<float> mel(static_cast<std::size_t>(bands * frames));
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<int>(bands), static_cast<int>(frames),
        static_cast<int>(nBins), 1.0f, m_melFilterbank.data(), static_cast<int>(nBins), power.data(),
        static_cast<int>(nBins), 0.0f, mel.data(), static_cast<int>(frames));

    const float n = static_cast<float>(validFrames);
    for (std::int64_t b = 0; b < bands; ++b) {
        float* row = mel.data() + b * frames;
        for (std::int64_t t = 0; t < frames; ++t)
            row[t] = std::log(row[t] + logGuard);
        float sum = 0.0f;
        for (std::int64_t t = 0; t < validFrames; ++t)
            sum += row[t];
        const float mean = sum / n;
        float squares = 0.0f;
        for (std::int64_t t = 0; t < validFrames; ++t) {
            row[t] -= mean;
            squares += row[t] * row[t];
        }
        const float deviation = std::sqrt(squares / n * n / (n - 1.0f));
        const float scale = 1.0f / (deviation + 1e-5f);
        for (std::int64_t t = 0; t < validFrames; ++t)
            row[t] *= scale;
        row[validFrames] = 0.0f;
    }

    Features result { MLMultiArray({ 1, bands, frames }, MLMultiArrayDataType::float16), validFrames };
    result.features.setFloatValues(mel);
    return result;
}

} // namespace ParakeetASR
