// MelFilterBank.cpp - the Slaney mel scale and its filters, computed in double.
#include "Ventriq/Networks/MelFilterBank.h"

#include <algorithm>
#include <cmath>

namespace Ventriq::Networks {
namespace {

    constexpr double linearStep = 200.0 / 3.0; // Hz per mel below the break
    constexpr double breakHertz = 1000.0;
    constexpr double breakMel = breakHertz / linearStep;
    const double logStep = std::log(6.4) / 27.0;

} // namespace

double MelFilterBank::hertzToMel(double hertz)
{
    if (hertz < breakHertz)
        return hertz / linearStep;
    return breakMel + std::log(hertz / breakHertz) / logStep;
}

double MelFilterBank::melToHertz(double mel)
{
    if (mel < breakMel)
        return mel * linearStep;
    return breakHertz * std::exp(logStep * (mel - breakMel));
}

MelFilterBank::MelFilterBank(int melCount, int fftSize, double sampleRate)
    : m_melCount(melCount)
    , m_binCount(fftSize / 2 + 1)
    , m_weights(std::size_t(melCount) * std::size_t(fftSize / 2 + 1))
{
    // melCount + 2 edges evenly spaced in mel between 0 Hz and the Nyquist frequency.
    const double top = hertzToMel(sampleRate / 2);
    std::vector<double> edges(std::size_t(melCount) + 2);
    for (std::size_t i = 0; i < edges.size(); ++i)
        edges[i] = melToHertz(top * double(i) / double(melCount + 1));
    for (int m = 0; m < melCount; ++m) {
        const double lower = edges[m], centre = edges[m + 1], upper = edges[m + 2];
        const double normalisation = 2.0 / (upper - lower);
        for (int bin = 0; bin < m_binCount; ++bin) {
            const double hertz = bin * sampleRate / fftSize;
            const double rising = (hertz - lower) / (centre - lower);
            const double falling = (upper - hertz) / (upper - centre);
            const double weight = std::max(0.0, std::min(rising, falling));
            m_weights[std::size_t(m) * m_binCount + bin] = static_cast<float>(weight * normalisation);
        }
    }
}

} // namespace Ventriq::Networks
