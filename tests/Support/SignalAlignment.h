// SignalAlignment.h - finds where a played reference lies in what a capture recorded and how much of it
// arrived intact, for the tests that play into the PulseAudio rig's null sink and record its monitor.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

namespace Tavrin::Testing {

// Energies of consecutive blocks of `size` samples.
inline std::vector<double> envelope(const std::vector<float>& samples, std::size_t size)
{
    std::vector<double> result(samples.size() / size);
    for (std::size_t block = 0; block < result.size(); ++block)
        for (std::size_t i = 0; i < size; ++i)
            result[block] += double(samples[block * size + i]) * samples[block * size + i];
    return result;
}

// Where `reference` starts inside `captured` (negative when its first samples were not captured):
// coarse by envelopes of `block` samples, then exact by samples - over the whole reference, or over
// `window` samples around its loudest block.
inline long findOffset(const std::vector<float>& reference, const std::vector<float>& captured, long block,
    std::optional<long> window = std::nullopt)
{
    const auto ref = envelope(reference, std::size_t(block));
    const auto cap = envelope(captured, std::size_t(block));
    const long refBlocks = long(ref.size());
    const long capBlocks = long(cap.size());
    long coarse = 0;
    double best = -1;
    for (long lag = -refBlocks / 4; lag <= capBlocks - refBlocks / 2; ++lag) {
        double dot = 0, energy = 0;
        for (long i = 0; i < refBlocks; ++i) {
            if (lag + i < 0 || lag + i >= capBlocks)
                continue;
            dot += ref[i] * cap[lag + i];
            energy += cap[lag + i] * cap[lag + i];
        }
        const double score = energy > 0 ? dot / std::sqrt(energy) : 0;
        if (score > best) {
            best = score;
            coarse = lag;
        }
    }
    long windowStart = 0;
    long windowEnd = long(reference.size());
    if (window) {
        const long loudest = long(std::max_element(ref.begin(), ref.end()) - ref.begin());
        windowStart = std::max(0L, loudest * block - *window / 2);
        windowEnd = std::min(long(reference.size()), windowStart + *window);
    }
    long bestLag = coarse * block;
    best = -1e300;
    for (long lag = coarse * block - block; lag <= coarse * block + block; ++lag) {
        double dot = 0;
        for (long i = windowStart; i < windowEnd; ++i)
            if (lag + i >= 0 && lag + i < long(captured.size()))
                dot += double(reference[i]) * captured[lag + i];
        if (dot > best) {
            best = dot;
            bestLag = lag;
        }
    }
    return bestLag;
}

// The share of blocks of `block` samples of `reference` found at `offset` in `captured`: sample-exact
// blocks (within 1 % of their energy), or, with `loose`, blocks whose energy is within 25 % (resampled
// audio may sit at another sub-sample phase).
inline double shareArrived(const std::vector<float>& reference, const std::vector<float>& captured, long offset,
    std::size_t block, bool loose = false)
{
    const std::size_t blocks = reference.size() / block;
    std::size_t good = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
        double signal = 0, error = 0, got = 0;
        for (std::size_t i = b * block; i < (b + 1) * block; ++i) {
            const long j = offset + long(i);
            const float sample = j >= 0 && j < long(captured.size()) ? captured[j] : 0.0f;
            signal += double(reference[i]) * reference[i];
            error += double(sample - reference[i]) * (sample - reference[i]);
            got += double(sample) * sample;
        }
        const double floor = 1e-7 * double(block);
        if (loose)
            good += (signal < floor && got < 2 * floor) || (got >= 0.75 * signal && got <= 1.25 * signal) ? 1 : 0;
        else
            good += error <= 0.01 * signal + floor ? 1 : 0;
    }
    return blocks ? double(good) / double(blocks) : 0;
}

} // namespace Tavrin::Testing
