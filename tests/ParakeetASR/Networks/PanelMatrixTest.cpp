// PanelMatrixTest.cpp - the blocked products against a plain loop, for every edge of the blocking.
#include "ParakeetASR/Networks/PanelMatrix.h"
#include "ParakeetASR/Networks/PanelKernels.h"
#include "Platform/Async/ComputeLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace ParakeetASR::Networks;

namespace {

std::vector<float> randomValues(std::size_t count, std::mt19937& random)
{
    std::uniform_real_distribution<float> values(-1, 1);
    std::vector<float> result(count);
    for (float& value : result)
        value = values(random);
    return result;
}

} // namespace

TEST(PanelMatrix, multipliesLikeAPlainLoopForHalvesSinglesAndCodesAtEveryBlockEdge)
{
    struct Case {
        int rows, outputs, inputs;
    };
    // Rows around the tile height and the row block, outputs around the panel width, inputs around the
    // depth block.
    const Case cases[] = { { 1, 1, 1 }, { 1, 41, 32 }, { 7, 33, 255 }, { 8, 32, 256 }, { 9, 64, 257 }, { 63, 100, 600 },
        { 97, 31, 20 }, { 200, 65, 64 } };
    std::mt19937 random(3);
    Platform::Async::ComputeLoop loop(3);
    for (const Case& c : cases) {
        const auto x = randomValues(static_cast<std::size_t>(c.rows) * c.inputs, random);
        const auto weights = randomValues(static_cast<std::size_t>(c.outputs) * c.inputs, random);
        const auto bias = randomValues(static_cast<std::size_t>(c.outputs), random);
        std::vector<std::uint8_t> codes(weights.size());
        std::vector<float> scales(static_cast<std::size_t>(c.outputs)), offsets(scales.size());
        for (std::size_t i = 0; i < codes.size(); ++i)
            codes[i] = static_cast<std::uint8_t>(random() % 256);
        for (std::size_t o = 0; o < scales.size(); ++o) {
            scales[o] = 0.004f + 0.0001f * static_cast<float>(o);
            offsets[o] = -0.5f;
        }
        const PanelMatrix halves = PanelMatrix::fromFloats(weights, c.outputs, c.inputs);
        const PanelMatrix singles = PanelMatrix::fromSingles(weights, c.outputs, c.inputs);
        const PanelMatrix quantized = PanelMatrix::fromCodes(codes, scales, offsets, c.outputs, c.inputs);
        for (const PanelMatrix* matrix : { &halves, &singles, &quantized }) {
            for (Platform::Async::ComputeLoop* parallel :
                { static_cast<Platform::Async::ComputeLoop*>(nullptr), &loop }) {
                std::vector<float> y(static_cast<std::size_t>(c.rows) * (c.outputs + 3), NAN);
                matrix->multiply(x.data(), c.inputs, c.rows, y.data(), c.outputs + 3, bias, parallel);
                double worst = 0;
                for (int r = 0; r < c.rows; ++r) {
                    for (int o = 0; o < c.outputs; ++o) {
                        double want = bias[o];
                        for (int i = 0; i < c.inputs; ++i) {
                            const std::size_t w = static_cast<std::size_t>(o) * c.inputs + i;
                            const double weight = matrix == &halves
                                ? static_cast<double>(static_cast<_Float16>(weights[w]))
                                : matrix == &singles ? static_cast<double>(weights[w])
                                                     : codes[w] * static_cast<double>(scales[o]) + offsets[o];
                            want += x[static_cast<std::size_t>(r) * c.inputs + i] * weight;
                        }
                        worst = std::max(worst, std::abs(y[static_cast<std::size_t>(r) * (c.outputs + 3) + o] - want));
                    }
                    // Columns past the outputs are left alone.
                    EXPECT_TRUE(std::isnan(y[static_cast<std::size_t>(r) * (c.outputs + 3) + c.outputs]));
                }
                EXPECT_LT(worst, 1e-4 * std::max(1.0, std::sqrt(static_cast<double>(c.inputs))))
                    << c.rows << "x" << c.outputs << "x" << c.inputs;
            }
        }
    }
}

TEST(PanelKernels, multiplyTakesTheRightMatrixInEitherLayout)
{
    std::mt19937 random(5);
    const int m = 11, k = 300, n = 45;
    const auto a = randomValues(static_cast<std::size_t>(m) * k, random);
    const auto b = randomValues(static_cast<std::size_t>(k) * n, random); // [k][n]
    std::vector<float> transposed(b.size());
    for (int i = 0; i < k; ++i) {
        for (int j = 0; j < n; ++j)
            transposed[static_cast<std::size_t>(j) * k + i] = b[static_cast<std::size_t>(i) * n + j];
    }
    std::vector<float> scratch(PanelMatrix::scratchFloats());
    std::vector<float> direct(static_cast<std::size_t>(m) * n), fromTransposed(direct.size());
    detail::multiply(a.data(), k, m, k, b.data(), n, detail::Layout::depthMajor, n, direct.data(), n, scratch.data());
    detail::multiply(a.data(), k, m, k, transposed.data(), k, detail::Layout::transposed, n, fromTransposed.data(), n,
        scratch.data());
    for (int r = 0; r < m; ++r) {
        for (int j = 0; j < n; ++j) {
            double want = 0;
            for (int i = 0; i < k; ++i)
                want += static_cast<double>(a[static_cast<std::size_t>(r) * k + i])
                    * b[static_cast<std::size_t>(i) * n + j];
            EXPECT_NEAR(direct[static_cast<std::size_t>(r) * n + j], want, 1e-3);
            EXPECT_NEAR(fromTransposed[static_cast<std::size_t>(r) * n + j], want, 1e-3);
        }
    }
}
