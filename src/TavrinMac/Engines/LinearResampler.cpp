/*
 * Maps each output index back to a fractional input position and blends the two samples around it.
 * The overload taking a vector handles equal rates by handing its input back, and leaves the rest
 * to the span overload, which also holds the checks for bad rates and lengths.
 */
#include "TavrinMac/Engines/LinearResampler.h"

#include <algorithm>
#include <cmath>

namespace TavrinMac {

std::vector<float> resampleLinear(std::vector<float> samples, std::int64_t fromRate, std::int64_t toRate)
{
    if (fromRate == toRate && fromRate > 0)
        return samples;
    return resampleLinear(std::span<const float>(samples), fromRate, toRate);
}

std::vector<float> resampleLinear(std::span<const float> samples, std::int64_t fromRate, std::int64_t toRate)
{
    if (fromRate <= 0 || toRate <= 0)
        return {};
    if (fromRate == toRate)
        return std::vector<float>(samples.begin(), samples.end());

    const double ratio = static_cast<double>(toRate) / static_cast<double>(fromRate);
    const double length = std::trunc(ratio * static_cast<double>(samples.size()));
    constexpr double largestExactIndex = 9007199254740992.0; // 2^53
    const std::vector<float> probe;
    // Written as !(length > 0) so that a NaN would be refused too. An empty input stops here,
    // which keeps samples.size() - 1 below from wrapping around.
    if (!(length > 0) || length >= largestExactIndex || length > static_cast<double>(probe.max_size()))
        return {};

    const auto outputCount = static_cast<std::size_t>(length);
    const std::size_t last = samples.size() - 1;
    std::vector<float> output(outputCount, 0.0f);
    for (std::size_t i = 0; i < outputCount; ++i) {
        // Three samples from 8000 to 16000 Hz give ratio 2 and six outputs, at positions 0, 0.5,
        // 1, 1.5, 2 and 2.5; the last has both neighbours clamped to sample 2.
        const double position = static_cast<double>(i) / ratio;
        // The quotient can round up to n for the final output sample; hold the last sample then.
        const std::size_t lower = std::min(static_cast<std::size_t>(position), last);
        const std::size_t upper = std::min(lower + 1, last);
        const float fraction = static_cast<float>(position - static_cast<double>(lower));
        const float lowerPart = (1.0f - fraction) * samples[lower];
        const float upperPart = samples[upper] * fraction;
        output[i] = lowerPart + upperPart;
    }
    return output;
}

} // namespace TavrinMac
