// LinearResampler.h - converts mono float samples between rates by linear interpolation.
//
// No low-pass filter: downsampling by a whole factor keeps every n-th sample. Index arithmetic is
// in doubles, sample arithmetic in floats (two products, then one sum), so every caller on the live
// path and in the engines gets bit-identical output. Pure; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace TavrinMac {

// `samples` at `fromRate` Hz, resampled to `toRate` Hz. Equal rates return the input itself. The
// output has trunc(n * toRate / fromRate) samples; near the end the upper neighbour is clamped to
// the last input sample, so the tail is held rather than extrapolated. A rate of zero or less, an
// empty input, or an output length that cannot be represented (beyond 2^53 or the vector's
// maximum size) gives an empty result.
std::vector<float> resampleLinear(std::vector<float> samples, std::int64_t fromRate, std::int64_t toRate);

// The same for samples the caller keeps; equal rates give a copy.
std::vector<float> resampleLinear(std::span<const float> samples, std::int64_t fromRate, std::int64_t toRate);

} // namespace TavrinMac
