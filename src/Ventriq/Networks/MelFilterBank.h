// MelFilterBank.h - triangular mel filters on the Slaney scale with Slaney area normalisation.
//
// The scale is linear below 1 kHz (200/3 Hz per mel) and logarithmic above; each filter is scaled by
// 2 / (its upper edge - its lower edge) in Hz, so all filters have the same area. Plain data.
#pragma once

#include <vector>

namespace Ventriq::Networks {

class MelFilterBank {
public:
    // Filters for `melCount` bands between 0 Hz and half the sample rate over the bins of an FFT of
    // `fftSize` points.
    MelFilterBank(int melCount, int fftSize, double sampleRate);

    int melCount() const { return m_melCount; }
    int binCount() const { return m_binCount; }
    // Row-major [melCount][binCount] weights.
    const std::vector<float>& weights() const { return m_weights; }

    static double hertzToMel(double hertz);
    static double melToHertz(double mel);

private:
    int m_melCount;
    int m_binCount;
    std::vector<float> m_weights;
};

} // namespace Ventriq::Networks
