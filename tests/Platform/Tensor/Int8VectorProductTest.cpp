// Int8VectorProductTest.cpp - one float row against 8-bit weights as the codes of the row and of its rounding
// error: against the same weights in double, on every 8-bit instruction set this processor has.
#include "Platform/Tensor/Int8VectorProduct.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using Platform::Tensor::Int8Instructions;
using Platform::Tensor::Int8Matrix;

namespace {

std::vector<float> shiftedRandomValues(std::size_t count, std::uint32_t seed, float scale, float shift = 0.0f)
{
    std::vector<float> values(count);
    for (float& v : values) {
        seed = seed * 1664525u + 1013904223u;
        v = shift + scale * (float(seed >> 8) / float(1 << 24) * 2.0f - 1.0f);
    }
    return values;
}

struct RestoreVectorInstructions {
    ~RestoreVectorInstructions() { Platform::Tensor::limitInt8Instructions(Int8Instructions::avx512Vnni); }
};

} // namespace

TEST(Int8VectorProduct, aRowAndItsRoundingErrorGiveTheFloatProductOfTheStoredWeightsWithin255TimesFinerSteps)
{
    const RestoreVectorInstructions restore;
    if (Platform::Tensor::int8Instructions() == Int8Instructions::none)
        GTEST_SKIP() << "no 8-bit dot products on this processor";
    struct Shape {
        std::int64_t outputs, inputs;
    };
    for (const Int8Instructions set : { Int8Instructions::avx512Vnni, Int8Instructions::avxVnni })
        for (const Shape shape : { Shape { 16, 4 }, Shape { 37, 130 }, Shape { 300, 1280 } })
            for (const bool accumulate : { false, true }) {
                Platform::Tensor::limitInt8Instructions(set);
                if (Platform::Tensor::int8Instructions() != set)
                    continue;
                SCOPED_TRACE(testing::Message() << int(set) << " " << shape.outputs << "x" << shape.inputs);
                const auto weights = shiftedRandomValues(std::size_t(shape.outputs * shape.inputs), 7, 0.05f);
                const Int8Matrix matrix = Int8Matrix::quantize(weights.data(), shape.outputs, shape.inputs);
                // One-sided and offset, like a row after GELU or a recurrent state.
                const auto x = shiftedRandomValues(std::size_t(shape.inputs), 11, 1.5f, 0.7f);
                const auto bias = shiftedRandomValues(std::size_t(shape.outputs), 13, 0.2f);
                const auto [low, high] = std::minmax_element(x.begin(), x.end());
                const double range = double(*high) - double(*low);
                Platform::Tensor::Int8VectorProduct row;
                row.prepare(x.data(), shape.inputs, shape.outputs);
                std::vector<float> y(std::size_t(shape.outputs), 0.5f);
                // Two ranges, as two tasks would take them.
                const std::int64_t split = shape.outputs > 16 ? 16 : shape.outputs;
                row.multiply(matrix, 0, split, bias.data(), y.data(), accumulate);
                row.multiply(matrix, split, shape.outputs, bias.data(), y.data(), accumulate);

                std::vector<float> stored(std::size_t(shape.inputs));
                for (std::int64_t j = 0; j < shape.outputs; ++j) {
                    matrix.row(j, stored.data());
                    double want = bias[std::size_t(j)] + (accumulate ? 0.5 : 0.0);
                    double magnitude = 0, weightSum = 0;
                    for (std::int64_t k = 0; k < shape.inputs; ++k) {
                        want += double(x[std::size_t(k)]) * double(stored[std::size_t(k)]);
                        magnitude += std::fabs(double(x[std::size_t(k)]) * double(stored[std::size_t(k)]));
                        weightSum += std::fabs(double(stored[std::size_t(k)]));
                    }
                    // The error codes step by 1/255 of the first codes' step (range / 255): half of that per
                    // input at most. One 8-bit row alone would be off by up to half a first step per input.
                    const double step = (range / 255.0) / 255.0;
                    ASSERT_NEAR(y[std::size_t(j)], want, 0.5 * step * weightSum + 1e-6 * magnitude) << "output " << j;
                }
            }
}
