#include "Platform/Dsp/RealFFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

using Platform::Dsp::RealFFT;

namespace {

std::vector<std::complex<double>> directTransform(const std::vector<float>& input)
{
    const std::size_t n = input.size();
    std::vector<std::complex<double>> bins(n / 2 + 1);
    for (std::size_t k = 0; k < bins.size(); ++k) {
        for (std::size_t t = 0; t < n; ++t) {
            const double angle = -2 * std::numbers::pi * double(k) * double(t) / double(n);
            bins[k] += double(input[t]) * std::complex<double>(std::cos(angle), std::sin(angle));
        }
    }
    return bins;
}

} // namespace

TEST(RealFFT, matchesTheDirectTransformForEvenAndOddSizes)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    for (int size : { 2, 255, 256, 400, 512 }) {
        SCOPED_TRACE(size);
        std::vector<float> input(static_cast<std::size_t>(size));
        for (float& value : input)
            value = sample(random);
        const RealFFT fft(size);
        ASSERT_EQ(fft.binCount(), size / 2 + 1);
        // One sample past the start: the caller's arrays need no particular alignment.
        std::vector<float> shifted(input.size() + 1);
        std::copy(input.begin(), input.end(), shifted.begin() + 1);
        std::vector<std::complex<float>> output(static_cast<std::size_t>(fft.binCount()) + 1);
        fft.forward(std::span<const float>(shifted).subspan(1), std::span(output).subspan(1));
        const std::vector<std::complex<double>> expected = directTransform(input);
        for (std::size_t k = 0; k < expected.size(); ++k) {
            // Rounding of float32 sums of `size` terms of magnitude <= 1.
            EXPECT_NEAR(output[k + 1].real(), expected[k].real(), 1e-4 * size) << "bin " << k;
            EXPECT_NEAR(output[k + 1].imag(), expected[k].imag(), 1e-4 * size) << "bin " << k;
        }
    }
}

TEST(RealFFT, transformsOnSeveralThreadsAtOnceAndRefusesTinySizes)
{
    const RealFFT fft(256);
    std::vector<float> impulse(256, 0.0f);
    impulse[0] = 1.0f;
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::vector<std::complex<float>> bins(129);
            for (int round = 0; round < 200; ++round) {
                fft.forward(impulse, bins);
                for (const std::complex<float>& bin : bins)
                    wrong[static_cast<std::size_t>(t)] += std::abs(bin - std::complex<float>(1.0f, 0.0f)) > 1e-6f;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0)) << "an impulse has a flat spectrum";
    EXPECT_THROW(RealFFT(1), std::invalid_argument);
}
