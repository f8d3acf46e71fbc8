// SmallMatmulTest.cpp - products with a few rows (the matrix-vector path) and just past it, against
// naive loops.
#include "Platform/Tensor/Convolution.h"
#include "Platform/Tensor/Matmul.h"
#include "Platform/Tensor/Ops.h"
#include "Platform/Tensor/TensorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Platform::Tensor;
using Tavrin::Testing::expectClose;
using Tavrin::Testing::randomTensor;

namespace {

// C[i, j] = sum_q A[i, q] * B[q, j], or B[j, q] when the weight is stored transposed ([N, K]).
std::vector<float> naiveProduct(const std::vector<float>& a, const std::vector<float>& b, std::int64_t m,
    std::int64_t n, std::int64_t k, bool transposed)
{
    std::vector<float> out(static_cast<std::size_t>(m * n));
    for (std::int64_t i = 0; i < m; ++i)
        for (std::int64_t j = 0; j < n; ++j) {
            double acc = 0;
            for (std::int64_t q = 0; q < k; ++q)
                acc += double(a[i * k + q]) * (transposed ? b[j * k + q] : b[q * n + j]);
            out[static_cast<std::size_t>(i * n + j)] = static_cast<float>(acc);
        }
    return out;
}

// Row counts on both sides of the matrix-vector threshold, with the Silero shapes among them.
struct Shape3 {
    std::int64_t m, n, k;
};
const std::vector<Shape3> shapes { { 1, 512, 128 }, { 2, 64, 384 }, { 4, 258, 256 }, { 5, 33, 17 }, { 1, 1, 128 },
    { 3, 7, 1 }, { 4, 9, 5 } };

} // namespace

TEST(SmallMatmul, matmulMatchesNaiveLoopsForFewRows)
{
    std::uint64_t seed = 300;
    for (const Shape3& s : shapes) {
        SCOPED_TRACE("m " + std::to_string(s.m) + " n " + std::to_string(s.n) + " k " + std::to_string(s.k));
        const Tensor a = randomTensor({ s.m, s.k }, seed++);
        const Tensor b = randomTensor({ s.k, s.n }, seed++);
        expectClose(matmul(a, b),
            Tensor::fromVector(naiveProduct(a.toFloats(), b.toFloats(), s.m, s.n, s.k, false), { s.m, s.n }), 1e-4f);
        // A batch of few-row products against a batched right-hand side.
        const Tensor batchA = randomTensor({ 3, s.m, s.k }, seed++);
        const Tensor batchB = randomTensor({ 3, s.k, s.n }, seed++);
        const Tensor product = matmul(batchA, batchB);
        for (std::int64_t p = 0; p < 3; ++p) {
            const Tensor ap = batchA.slice(0, p, p + 1).squeeze(0), bp = batchB.slice(0, p, p + 1).squeeze(0);
            expectClose(product.slice(0, p, p + 1).squeeze(0),
                Tensor::fromVector(naiveProduct(ap.toFloats(), bp.toFloats(), s.m, s.n, s.k, false), { s.m, s.n }),
                1e-4f);
        }
    }
}

TEST(SmallMatmul, linearWithTransposedWeightMatchesNaiveLoops)
{
    std::uint64_t seed = 400;
    for (const Shape3& s : shapes) {
        SCOPED_TRACE("m " + std::to_string(s.m) + " n " + std::to_string(s.n) + " k " + std::to_string(s.k));
        const Tensor x = randomTensor({ 1, s.m, s.k }, seed++);
        const Tensor w = randomTensor({ s.n, s.k }, seed++);
        const Tensor bias = randomTensor({ s.n }, seed++);
        const Tensor expected
            = Tensor::fromVector(naiveProduct(x.toFloats(), w.toFloats(), s.m, s.n, s.k, true), { 1, s.m, s.n });
        expectClose(linear(x, w), expected, 1e-4f);
        expectClose(linear(x, w, bias), expected + bias, 1e-4f);
    }
}

TEST(SmallMatmul, gemmHonoursStridesAlphaAndBeta)
{
    // A and C are views into wider rows; beta == 0 must clear garbage (NaN included), beta != 0 must
    // scale what is there, and the padding columns of C stay untouched.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const std::int64_t m : { 1, 2, 4, 5 }) {
        for (const auto transposeB : { Detail::TransposeB::yes, Detail::TransposeB::no }) {
            const bool transposed = transposeB == Detail::TransposeB::yes;
            SCOPED_TRACE("m " + std::to_string(m) + (transposed ? " transposed" : ""));
            const std::int64_t n = 6, k = 5, lda = 8, ldc = 9;
            const std::vector<float> aWide = randomTensor({ m, lda }, 500 + m).toFloats();
            const std::vector<float> b = randomTensor({ transposed ? n : k, transposed ? k : n }, 600 + m).toFloats();
            std::vector<float> a(static_cast<std::size_t>(m * k));
            for (std::int64_t i = 0; i < m; ++i)
                for (std::int64_t q = 0; q < k; ++q)
                    a[i * k + q] = aWide[i * lda + q];
            const std::vector<float> product = naiveProduct(a, b, m, n, k, transposed);
            const std::int64_t ldb = transposed ? k : n;
            for (const float beta : { 0.0f, 0.5f }) {
                std::vector<float> c(static_cast<std::size_t>(m * ldc), beta == 0.0f ? nan : 2.0f);
                Detail::gemm(m, n, k, 3.0f, aWide.data(), lda, b.data(), ldb, transposeB, beta, c.data(), ldc);
                for (std::int64_t i = 0; i < m; ++i) {
                    for (std::int64_t j = 0; j < n; ++j)
                        EXPECT_NEAR(
                            c[i * ldc + j], 3.0f * product[i * n + j] + (beta == 0.0f ? 0.0f : beta * 2.0f), 1e-4f)
                            << "beta " << beta << " at " << i << ", " << j;
                    for (std::int64_t j = n; j < ldc; ++j)
                        EXPECT_EQ(std::isnan(c[i * ldc + j]), beta == 0.0f) << "padding at " << i << ", " << j;
                }
            }
        }
    }
}

TEST(SmallMatmul, conv1dWithFewOutputPositionsMatchesNaiveLoops)
{
    // Output lengths 4, 2, 1 (the voice-activity encoder) and 5: every product has that many rows.
    struct Case {
        std::int64_t length, channels, outChannels;
        int kernel, stride, padding;
    };
    const std::vector<Case> cases { { 4, 129, 128, 3, 1, 1 }, { 4, 128, 64, 3, 2, 1 }, { 1, 64, 128, 3, 1, 1 },
        { 5, 7, 3, 3, 1, 1 }, { 1, 128, 1, 1, 1, 0 } };
    std::uint64_t seed = 700;
    for (const Case& c : cases) {
        SCOPED_TRACE("case seed " + std::to_string(seed));
        const Tensor input = randomTensor({ 1, c.length, c.channels }, seed++);
        const Tensor weight = randomTensor({ c.outChannels, c.kernel, c.channels }, seed++);
        const std::int64_t outLength = (c.length + 2 * c.padding - c.kernel) / c.stride + 1;
        const std::vector<float> x = input.toFloats(), w = weight.toFloats();
        std::vector<float> expected(static_cast<std::size_t>(outLength * c.outChannels));
        for (std::int64_t t = 0; t < outLength; ++t)
            for (std::int64_t o = 0; o < c.outChannels; ++o) {
                double acc = 0;
                for (int tap = 0; tap < c.kernel; ++tap) {
                    const std::int64_t at = t * c.stride - c.padding + tap;
                    if (at < 0 || at >= c.length)
                        continue;
                    for (std::int64_t ci = 0; ci < c.channels; ++ci)
                        acc += double(x[at * c.channels + ci]) * w[(o * c.kernel + tap) * c.channels + ci];
                }
                expected[static_cast<std::size_t>(t * c.outChannels + o)] = static_cast<float>(acc);
            }
        expectClose(conv1d(input, weight, c.stride, c.padding),
            Tensor::fromVector(expected, { 1, outLength, c.outChannels }), 1e-4f);
    }
}
