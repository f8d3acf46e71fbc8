// HalfAttentionTest.cpp - the float16 attention loops on every instruction set this processor runs, against
// double-precision sums of the same float16 values, at sizes that leave partial vectors and row groups.
#include "Ventriq/Networks/HalfAttention.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using Ventriq::Networks::HalfKernels;

namespace {

std::vector<_Float16> randomHalves(std::size_t count, std::uint32_t seed)
{
    std::vector<_Float16> values(count);
    for (auto& v : values) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<_Float16>(float(seed >> 8) / float(1 << 24) * 2.0f - 1.0f);
    }
    return values;
}

struct Restore {
    ~Restore() { Ventriq::Networks::limitHalfKernels(HalfKernels::avx512); }
};

} // namespace

TEST(HalfAttention, scoresAndMixEqualDoubleSumsOnEveryInstructionSetAndNarrowingRoundsToNearest)
{
    const Restore restore;
    struct Shape {
        std::int64_t width, count, stride;
    };
    for (const HalfKernels kernels : { HalfKernels::portable, HalfKernels::avx2, HalfKernels::avx512 })
        for (const Shape shape : { Shape { 64, 1500, 1500 }, Shape { 20, 37, 224 }, Shape { 7, 5, 9 } }) {
            SCOPED_TRACE(testing::Message() << int(kernels) << " " << shape.width << "x" << shape.count);
            Ventriq::Networks::limitHalfKernels(kernels);
            const auto keys = randomHalves(std::size_t(shape.width * shape.stride), 3);
            const auto values = randomHalves(std::size_t(shape.count * shape.stride), 5);
            std::vector<float> query(std::size_t(shape.width)), weights(std::size_t(shape.count));
            for (std::size_t j = 0; j < query.size(); ++j)
                query[j] = 0.5f - float(j % 5) * 0.25f;
            for (std::size_t t = 0; t < weights.size(); ++t)
                weights[t] = float(t % 7) / 7.0f;

            std::vector<float> scores(std::size_t(shape.count), 99.0f);
            Ventriq::Networks::halfAttentionScores(
                query.data(), shape.width, keys.data(), shape.stride, shape.count, 0.125f, scores.data());
            for (std::int64_t t = 0; t < shape.count; ++t) {
                double want = 0;
                for (std::int64_t j = 0; j < shape.width; ++j)
                    want += double(query[std::size_t(j)]) * double(keys[std::size_t(j * shape.stride + t)]);
                ASSERT_NEAR(scores[std::size_t(t)], 0.125 * want, 1e-5 * double(shape.width)) << "key " << t;
            }

            std::vector<float> out(std::size_t(shape.width), 99.0f);
            Ventriq::Networks::halfAttentionMix(
                weights.data(), shape.count, values.data(), shape.stride, shape.width, out.data());
            for (std::int64_t j = 0; j < shape.width; ++j) {
                double want = 0;
                for (std::int64_t t = 0; t < shape.count; ++t)
                    want += double(weights[std::size_t(t)]) * double(values[std::size_t(t * shape.stride + j)]);
                ASSERT_NEAR(out[std::size_t(j)], want, 1e-5 * double(shape.count)) << "feature " << j;
            }

            // Eleven values: a whole vector of eight and a tail; 1 + 2^-11 is a tie that rounds to even (1).
            const std::vector<float> wide { 1.0f, -2.5f, 1.0f + 1.0f / 2048, 65504.0f, 1e-8f, 0.1f, -0.0f, 3.0f,
                1.0f + 3.0f / 2048, 7.25f, -65504.0f };
            std::vector<_Float16> narrow(wide.size());
            Ventriq::Networks::narrowToHalves(wide.data(), narrow.data(), std::int64_t(wide.size()));
            for (std::size_t i = 0; i < wide.size(); ++i)
                EXPECT_EQ(float(narrow[i]), float(static_cast<_Float16>(wide[i]))) << "value " << i;
        }
}
