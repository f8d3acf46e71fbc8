// SlaneyFilterbank.h - an independent double-precision statement of the front end a published network
// was trained with: the Slaney-scale mel filterbank with area normalisation and the symmetric Hann window.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace Tavrin::Testing {

// Slaney's mel scale: linear below 1 kHz (200/3 Hz per mel), logarithmic above.
inline double slaneyMel(double hz)
{
    const double linear = 200.0 / 3.0;
    const double logStep = std::log(6.4) / 27.0;
    return hz < 1000.0 ? hz / linear : 15.0 + std::log(hz / 1000.0) / logStep;
}

inline double slaneyHz(double mel)
{
    const double linear = 200.0 / 3.0;
    const double logStep = std::log(6.4) / 27.0;
    return mel < 15.0 ? mel * linear : 1000.0 * std::exp(logStep * (mel - 15.0));
}

// bands × (fftSize / 2 + 1) weights, band-major: triangles between bands + 2 points evenly spaced on the
// Slaney scale from 0 Hz to the Nyquist frequency, each scaled by 2 / (its width in Hz).
inline std::vector<double> slaneyFilterbank(int bands, int fftSize, int sampleRate)
{
    const int bins = fftSize / 2 + 1;
    const double nyquist = sampleRate / 2.0;
    std::vector<double> edges(static_cast<std::size_t>(bands) + 2);
    for (std::size_t j = 0; j < edges.size(); ++j)
        edges[j] = slaneyHz(slaneyMel(nyquist) * static_cast<double>(j) / (bands + 1));
    std::vector<double> weights(static_cast<std::size_t>(bands) * bins, 0.0);
    for (int m = 0; m < bands; ++m) {
        for (int k = 0; k < bins; ++k) {
            const double frequency = nyquist * k / (bins - 1);
            const double rising = (frequency - edges[m]) / (edges[m + 1] - edges[m]);
            const double falling = (edges[m + 2] - frequency) / (edges[m + 2] - edges[m + 1]);
            const double triangle = std::max(0.0, std::min(rising, falling));
            weights[static_cast<std::size_t>(m) * bins + k] = triangle * 2.0 / (edges[m + 2] - edges[m]);
        }
    }
    return weights;
}

// 0.5 − 0.5 cos(2π i / (length − 1)).
inline std::vector<double> symmetricHann(int length)
{
    std::vector<double> window(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i)
        window[i] = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / (length - 1));
    return window;
}

inline std::vector<float> toFloats(const std::vector<double>& values) { return { values.begin(), values.end() }; }

} // namespace Tavrin::Testing
