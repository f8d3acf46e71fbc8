// WeightMatrixTest.cpp - the activation a product applies in its own tasks equals the product followed by
// the activation on its own, for both arithmetics, at sizes that leave partial blocks of rows and outputs.
#include "Ventriq/Networks/WeightMatrix.h"

#include "Platform/Async/ComputeLoop.h"
#include "Platform/Tensor/Gelu.h"
#include "Platform/Tensor/Matmul.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using Platform::Tensor::Accumulate;
using Ventriq::Networks::RowActivation;
using Ventriq::Networks::WeightMatrix;
using Ventriq::Networks::WeightPrecision;

namespace {

std::vector<float> randomValues(std::size_t count, std::uint32_t seed, float scale)
{
    std::vector<float> values(count);
    for (float& v : values) {
        seed = seed * 1664525u + 1013904223u;
        v = scale * (float(seed >> 8) / float(1 << 24) * 2.0f - 1.0f);
    }
    return values;
}

} // namespace

TEST(WeightMatrix, geluInTheProductsTasksEqualsGeluAfterTheProduct)
{
    struct Case {
        std::int64_t rows, outputs, inputs;
    };
    // More rows and outputs than one block of either, with partial last blocks; one row; one output.
    const Case cases[] = { { 200, 150, 40 }, { 1, 33, 17 }, { 97, 1, 8 } };
    // The products split across the compute workers as the networks run them, OpenBLAS inside on one thread.
    Platform::Tensor::keepBlasOnCallingThread();
    const Platform::Async::ComputeLoop pool;
    for (const WeightPrecision precision : { WeightPrecision::float32, WeightPrecision::int8 })
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "int8 " << (precision == WeightPrecision::int8) << " rows " << c.rows
                                              << " outputs " << c.outputs << " inputs " << c.inputs);
            const auto w = randomValues(std::size_t(c.outputs * c.inputs), 3, 0.5f);
            const auto x = randomValues(std::size_t(c.rows * c.inputs), 5, 2.0f);
            const auto bias = randomValues(std::size_t(c.outputs), 7, 1.0f);
            const WeightMatrix matrix(Platform::Tensor::Tensor::fromVector(w, { c.outputs, c.inputs }), precision);
            Ventriq::Networks::ProductScratch scratch;
            // A wider output row than the product's, so writing past its outputs would show.
            const std::int64_t ldy = c.outputs + 3;
            std::vector<float> expected(std::size_t(c.rows * ldy), 9.0f), fused = expected;
            matrix.multiplyRows(
                x.data(), c.rows, c.inputs, bias.data(), expected.data(), ldy, Accumulate::no, pool, scratch);
            for (std::int64_t r = 0; r < c.rows; ++r)
                Platform::Tensor::geluInPlace(expected.data() + r * ldy, c.outputs);
            matrix.multiplyRows(x.data(), c.rows, c.inputs, bias.data(), fused.data(), ldy, Accumulate::no, pool,
                scratch, RowActivation::gelu);
            for (std::size_t i = 0; i < fused.size(); ++i)
                ASSERT_EQ(fused[i], expected[i]) << "element " << i;
        }
}
