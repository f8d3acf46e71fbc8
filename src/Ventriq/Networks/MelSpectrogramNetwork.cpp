// MelSpectrogramNetwork.cpp - framing, FFT, mel filters and the log scaling of the Whisper front end.
#include "Ventriq/Networks/MelSpectrogramNetwork.h"

#include "Platform/ModelRuntime/MLModelError.h"
#include "Platform/ModelRuntime/NativeNetworkContext.h"
#include "Ventriq/Networks/WhisperDimensions.h"
#include "Ventriq/Networks/WhisperVariantFolder.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace Ventriq::Networks {
namespace {

    using Platform::ModelRuntime::MLModelError;
    using Platform::ModelRuntime::MLMultiArray;
    using Platform::ModelRuntime::MLMultiArrayDataType;

    constexpr int padding = MelSpectrogramNetwork::fftSize / 2;

    int declaredMelCount(const Platform::ModelRuntime::NativeNetworkContext& context)
    {
        const auto* output = context.description.output("melspectrogram_features");
        const std::int64_t mels = output && output->shape.size() == 4 ? output->shape[1] : 0;
        WhisperDimensions dimensions;
        dimensions.melBins = mels;
        const auto expected = WhisperVariantFolder::melSpectrogramManifest(dimensions).description;
        auto same = [](const auto& a, const auto& b) {
            return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
                return x.name == y.name && x.shape == y.shape && x.dataType == y.dataType;
            });
        };
        if ((mels != 80 && mels != 128) || !same(context.description.inputs, expected.inputs)
            || !same(context.description.outputs, expected.outputs))
            throw MLModelError(MLModelError::Kind::invalidModel,
                "the mel model must take \"audio\" [480000] and give \"melspectrogram_features\" [1, 80 or 128, 1, "
                "3000], float32");
        return int(mels);
    }

} // namespace

MelSpectrogramNetwork::MelSpectrogramNetwork(const Platform::ModelRuntime::NativeNetworkContext& context)
    : m_filters(declaredMelCount(context), fftSize, 16000.0)
    , m_fft(fftSize)
    , m_window(fftSize)
{
    // Periodic Hann: the window of an fftSize + 1 point symmetric one, without its last point.
    for (int n = 0; n < fftSize; ++n)
        m_window[n] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / fftSize));
}

std::vector<float> MelSpectrogramNetwork::logMel(std::span<const float> audio) const
{
    const std::int64_t samples = std::int64_t(audio.size());
    const std::int64_t frames = WhisperDimensions::melFrames;
    const int bins = m_filters.binCount();
    const int mels = m_filters.melCount();

    // Reflection at both ends (the edge sample is not repeated).
    std::vector<float> padded(std::size_t(samples + 2 * padding));
    for (std::int64_t p = 0; p < std::int64_t(padded.size()); ++p) {
        std::int64_t source = p - padding;
        if (source < 0)
            source = -source;
        if (source >= samples)
            source = 2 * (samples - 1) - source;
        padded[p] = audio[std::clamp<std::int64_t>(source, 0, samples - 1)];
    }

    std::vector<float> power(std::size_t(frames) * bins);
    std::vector<float> windowed(fftSize);
    std::vector<std::complex<float>> spectrum(bins);
    for (std::int64_t f = 0; f < frames; ++f) {
        const float* frame = padded.data() + f * hopLength;
        for (int t = 0; t < fftSize; ++t)
            windowed[t] = frame[t] * m_window[t];
        m_fft.forward(windowed, spectrum);
        float* row = power.data() + f * bins;
        for (int b = 0; b < bins; ++b)
            row[b] = std::norm(spectrum[b]);
    }

    // mel[m][f] = sum over b of filter[m][b] * power[f][b].
    std::vector<float> mel(std::size_t(mels) * frames);
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, mels, int(frames), bins, 1.0f, m_filters.weights().data(),
        bins, power.data(), bins, 0.0f, mel.data(), int(frames));

    float maximum = -std::numeric_limits<float>::infinity();
    for (float& value : mel) {
        value = std::log10(std::max(value, 1e-10f));
        maximum = std::max(maximum, value);
    }
    for (float& value : mel)
        value = (std::max(value, maximum - 8.0f) + 4.0f) / 4.0f;
    return mel;
}

MelSpectrogramNetwork::Outputs MelSpectrogramNetwork::predict(const Platform::ModelRuntime::MLFeatureProvider& inputs)
{
    const MLMultiArray& audio = *inputs.featureValue("audio")->multiArrayValue();
    MLMultiArray features({ 1, m_filters.melCount(), 1, WhisperDimensions::melFrames }, MLMultiArrayDataType::float32);
    const std::vector<float> mel = logMel(audio.float32Values());
    std::copy(mel.begin(), mel.end(), features.float32Values().begin());
    Outputs outputs;
    outputs.emplace("melspectrogram_features", std::move(features));
    return outputs;
}

} // namespace Ventriq::Networks
