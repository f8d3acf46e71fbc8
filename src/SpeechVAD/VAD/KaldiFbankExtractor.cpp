// KaldiFbankExtractor.cpp - the filterbank front end; frames are batched so the DFT is two sgemm calls.
#include "SpeechVAD/VAD/KaldiFbankExtractor.h"

#include <cblas.h>

#include <cmath>

namespace SpeechVAD {

namespace {

    float kaldiMel(float hertz) { return 1127.0f * std::log(1.0f + hertz / 700.0f); }

} // namespace

KaldiFbankExtractor::KaldiFbankExtractor()
    : m_window(frameLength)
    , m_dftCos(static_cast<size_t>(nBins) * nFFT)
    , m_dftSin(static_cast<size_t>(nBins) * nFFT)
    , m_melFilterbank(makeMelFilterbank(nMels, nBins, sampleRate, nFFT))
{
    for (int i = 0; i < frameLength; ++i)
        m_window[i] = std::pow(
            0.5f - 0.5f * std::cos(2.0f * static_cast<float>(M_PI) * static_cast<float>(i) / frameLength), 0.85f);
    for (int k = 0; k < nBins; ++k)
        for (int j = 0; j < nFFT; ++j) {
            const float angle = (static_cast<float>(k) * 6.283185f) * static_cast<float>(j) * (1.0f / nFFT);
            m_dftCos[static_cast<size_t>(k) * nFFT + j] = std::cos(angle);
            m_dftSin[static_cast<size_t>(k) * nFFT + j] = std::sin(angle);
        }
}

std::vector<float> KaldiFbankExtractor::makeMelFilterbank(int mels, int bins, int rate, int fftSize)
{
    const float low = 31.748642f;
    const float high = kaldiMel(static_cast<float>(rate) / 2.0f);
    std::vector<float> corners(static_cast<size_t>(mels) + 2);
    for (int i = 0; i < mels + 2; ++i) {
        const float mel = low + (high - low) * static_cast<float>(i) / static_cast<float>(mels + 1);
        corners[i] = 700.0f * (std::exp(mel / 1127.0f) - 1.0f);
    }
    std::vector<float> weights(static_cast<size_t>(mels) * bins, 0.0f);
    const float binHertz = static_cast<float>(rate) / static_cast<float>(fftSize);
    for (int i = 0; i < mels; ++i) {
        const float left = corners[i], centre = corners[i + 1], right = corners[i + 2];
        for (int j = 0; j < bins; ++j) {
            const float f = binHertz * static_cast<float>(j);
            float w = 0;
            if (left <= f && f <= centre)
                w = (f - left) / (centre - left);
            else if (centre < f && f <= right)
                w = (right - f) / (right - centre);
            weights[static_cast<size_t>(i) * bins + j] = w;
        }
    }
    return weights;
}

std::vector<float> KaldiFbankExtractor::extract(std::span<const float> samples) const
{
    if (samples.size() < static_cast<size_t>(frameLength))
        return {};
    const size_t frames = (samples.size() - frameLength) / frameShift + 1;
    std::vector<float> framed(frames * nFFT, 0.0f);
    for (size_t t = 0; t < frames; ++t) {
        float* x = framed.data() + t * nFFT;
        const float* source = samples.data() + t * frameShift;
        float sum = 0;
        for (int i = 0; i < frameLength; ++i) {
            x[i] = source[i] * 32768.0f;
            sum += x[i];
        }
        const float mean = sum / frameLength;
        for (int i = 0; i < frameLength; ++i)
            x[i] -= mean;
        for (int i = frameLength - 1; i > 0; --i)
            x[i] -= preemphCoeff * x[i - 1];
        x[0] *= 0.029999971f;
        for (int i = 0; i < frameLength; ++i)
            x[i] *= m_window[i];
    }
    // Spectra of all frames at once: frames × nBins.
    std::vector<float> re(frames * nBins), im(frames * nBins);
    const int rows = static_cast<int>(frames);
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, nBins, nFFT, 1.0f, framed.data(), nFFT, m_dftCos.data(),
        nFFT, 0.0f, re.data(), nBins);
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, nBins, nFFT, 1.0f, framed.data(), nFFT, m_dftSin.data(),
        nFFT, 0.0f, im.data(), nBins);
    for (size_t i = 0; i < re.size(); ++i)
        re[i] = re[i] * re[i] + im[i] * im[i];
    std::vector<float> features(frames * nMels);
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, nMels, nBins, 1.0f, re.data(), nBins,
        m_melFilterbank.data(), nBins, 0.0f, features.data(), nMels);
    constexpr float floorEnergy = 1.1920929e-7f;
    for (float& e : features)
        e = e <= floorEnergy ? -15.942385f : std::log(e);
    return features;
}

} // namespace SpeechVAD
