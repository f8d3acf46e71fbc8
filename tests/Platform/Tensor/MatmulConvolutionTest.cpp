// MatmulConvolutionTest.cpp - gemm-based products and convolutions against naive loops.
#include "Platform/Tensor/Convolution.h"
#include "Platform/Tensor/Matmul.h"
#include "Platform/Tensor/Ops.h"
#include "Platform/Tensor/TensorTestSupport.h"

#include <gtest/gtest.h>

using namespace Platform::Tensor;
using Tavrin::Testing::expectClose;
using Tavrin::Testing::expectValues;
using Tavrin::Testing::randomTensor;

namespace {

// Expects both operands to hold all batches already, since p indexes a and b alike and nothing is
// broadcast here. Callers repeat a shared matrix with concatenate first.
Tensor naiveMatmul(const Tensor& a, const Tensor& b, std::int64_t batch, std::int64_t m, std::int64_t k, std::int64_t n)
{
    const auto x = a.toFloats();
    const auto y = b.toFloats();
    std::vector<float> out(static_cast<std::size_t>(batch * m * n));
    for (std::int64_t p = 0; p < batch; ++p)
        for (std::int64_t i = 0; i < m; ++i)
            for (std::int64_t j = 0; j < n; ++j) {
                // Summing in double keeps the reference's own rounding far below the tolerances,
                // so a mismatch points at the product under test.
                double acc = 0;
                for (std::int64_t q = 0; q < k; ++q)
                    acc += double(x[(p * m + i) * k + q]) * y[(p * k + q) * n + j];
                out[(p * m + i) * n + j] = static_cast<float>(acc);
            }
    return Tensor::fromVector(out, { batch, m, n });
}

// The cases fill this by position, so field order matters. In each Pair, first applies to height
// and second to width. Tensors are channels-last: the input is [batch, height, width, channels]
// and the weight is [outChannels, kh, kw, channels / groups].
struct ConvCase {
    std::int64_t batch, height, width, channels, outChannels;
    int kh, kw;
    Pair stride, padding, dilation;
    int groups;
};

// Computes each output value directly from its definition, as a cross-correlation: the kernel is
// not flipped. The channel counts must be divisible by groups, or the integer divisions below
// would drop channels.
Tensor naiveConv2d(const Tensor& input, const Tensor& weight, const ConvCase& c)
{
    const auto x = input.toFloats();
    const auto w = weight.toFloats();
    // Counts the kernel positions that fit in the padded extent, rounding down. In the second case
    // of the conv2d test, height 7 with padding 1, kernel 3 and stride 2 gives (7 + 2 - 2 - 1) / 2
    // + 1 = 4 rows, and width 5 with padding 2, kernel 2 and stride 1 gives (5 + 4 - 1 - 1) / 1 +
    // 1 = 8 columns.
    const std::int64_t oh = (c.height + 2 * c.padding.first - c.dilation.first * (c.kh - 1) - 1) / c.stride.first + 1;
    const std::int64_t ow = (c.width + 2 * c.padding.second - c.dilation.second * (c.kw - 1) - 1) / c.stride.second + 1;
    const std::int64_t cg = c.channels / c.groups;
    const std::int64_t og = c.outChannels / c.groups;
    std::vector<float> out(static_cast<std::size_t>(c.batch * oh * ow * c.outChannels));
    for (std::int64_t n = 0; n < c.batch; ++n)
        for (std::int64_t py = 0; py < oh; ++py)
            for (std::int64_t px = 0; px < ow; ++px)
                for (std::int64_t o = 0; o < c.outChannels; ++o) {
                    // Outputs are split into consecutive runs of og per group. With 4 channels, 6
                    // outputs and 2 groups, og is 3 and cg is 2, so outputs 3 to 5 belong to group
                    // 1 and read input channels 2 and 3.
                    const std::int64_t g = o / og;
                    double acc = 0;
                    for (int ky = 0; ky < c.kh; ++ky)
                        for (int kx = 0; kx < c.kw; ++kx)
                            for (std::int64_t ci = 0; ci < cg; ++ci) {
                                // May be negative or past the end, because positions are counted
                                // from the padded edge. That is why the signed 64-bit type is
                                // needed for the range check.
                                const std::int64_t y = py * c.stride.first - c.padding.first + ky * c.dilation.first;
                                const std::int64_t xx
                                    = px * c.stride.second - c.padding.second + kx * c.dilation.second;
                                // Skipping a position outside the input has the same effect as
                                // padding with zeros.
                                if (y < 0 || y >= c.height || xx < 0 || xx >= c.width)
                                    continue;
                                // The input index is offset by the group's first channel, g * cg,
                                // while the weight index is not, because each output's kernel
                                // stores just the channels of its own group.
                                acc += double(x[((n * c.height + y) * c.width + xx) * c.channels + g * cg + ci])
                                    * w[((o * c.kh + ky) * c.kw + kx) * cg + ci];
                            }
                    out[((n * oh + py) * ow + px) * c.outChannels + o] = static_cast<float>(acc);
                }
    return Tensor::fromVector(out, { c.batch, oh, ow, c.outChannels });
}

} // namespace

TEST(Matmul, matchesNaiveLoopsIncludingBatchBroadcast)
{
    const Tensor a = randomTensor({ 3, 5, 7 }, 1);
    const Tensor b = randomTensor({ 7, 4 }, 2);
    const Tensor product = matmul(a, b);
    EXPECT_EQ(product.shape(), (Shape { 3, 5, 4 }));
    // 2-D b is the same matrix for every batch.
    expectClose(product,
        naiveMatmul(a, concatenate({ b.expandDims(0), b.expandDims(0), b.expandDims(0) }, 0), 3, 5, 7, 4), 1e-5f);
    // Batched b with a broadcast batch axis on a.
    const Tensor bb = randomTensor({ 3, 7, 2 }, 3);
    const Tensor a1 = randomTensor({ 1, 5, 7 }, 4);
    // The naive loops cannot broadcast, so the single batch is repeated three times to match what
    // matmul has to do itself for a1.
    const Tensor broadcastA = concatenate({ a1, a1, a1 }, 0);
    expectClose(matmul(a1, bb), naiveMatmul(broadcastA, bb, 3, 5, 7, 2), 1e-5f);
    // Hand-computed 2 x 2.
    const Tensor x = Tensor::fromVector(std::vector<float> { 1, 2, 3, 4 }, { 2, 2 });
    // Traced by hand: 1*1 + 2*3 = 7, 1*2 + 2*4 = 10, 3*1 + 4*3 = 15 and 3*2 + 4*4 = 22.
    expectValues(matmul(x, x), { 7, 10, 15, 22 });
    // The 2 scales the product and the 3 scales the added vector, which broadcasts over the rows:
    // 2*7 + 3*1 = 17, 2*10 - 3 = 17, 2*15 + 3 = 33 and 2*22 - 3 = 41. Swapping the two factors
    // would change the result.
    expectValues(addmm(Tensor::fromVector(std::vector<float> { 1, -1 }, { 2 }), x, x, 2.0f, 3.0f), { 17, 17, 33, 41 });
}

TEST(Matmul, linearFoldsTheBiasAndTransposesTheWeight)
{
    const Tensor x = randomTensor({ 2, 3, 6 }, 5);
    const Tensor w = randomTensor({ 4, 6 }, 6);
    const Tensor bias = randomTensor({ 4 }, 7);
    // The weight is stored as [outputs, inputs], hence the transpose. The leading axes 2 and 3 are
    // flattened to six rows for the product and restored afterwards, and linear has to accept them
    // unflattened.
    const Tensor expected = matmul(x.reshape({ 6, 6 }), w.transpose()).reshape({ 2, 3, 4 }) + bias;
    expectClose(linear(x, w, bias), expected, 1e-5f);
    expectClose(linear(x, w), expected - bias, 1e-5f);
    // Half-precision inputs compute in float.
    expectClose(linear(x.astype(DType::f16), w), linear(x.astype(DType::f16).astype(DType::f32), w), 1e-6f);
}

TEST(Convolution, conv2dMatchesNaiveLoops)
{
    const std::vector<ConvCase> cases {
        { 1, 5, 6, 3, 4, 3, 3, { 1, 1 }, { 0, 0 }, { 1, 1 }, 1 },
        { 2, 7, 5, 4, 6, 3, 2, { 2, 1 }, { 1, 2 }, { 1, 1 }, 2 },
        { 1, 9, 9, 2, 2, 3, 3, { 1, 2 }, { 2, 1 }, { 2, 2 }, 1 },
        { 1, 4, 4, 4, 4, 1, 1, { 1, 1 }, { 0, 0 }, { 1, 1 }, 4 },
        { 2, 3, 3, 5, 3, 1, 1, { 1, 1 }, { 0, 0 }, { 1, 1 }, 1 },
        // Padding wider than the kernel: whole kernel rows and columns fall outside the input.
        { 2, 3, 2, 3, 2, 3, 3, { 1, 1 }, { 4, 4 }, { 1, 1 }, 1 },
        // A residual network's stride-2 stage and its 1 x 1 stride-2 shortcut, with odd extents.
        { 2, 9, 7, 4, 8, 3, 3, { 2, 2 }, { 1, 1 }, { 1, 1 }, 1 },
        { 1, 9, 7, 4, 8, 1, 1, { 2, 2 }, { 0, 0 }, { 1, 1 }, 1 },
        // Enough output rows that the input is unfolded in several blocks, the last one partial.
        { 1, 40, 301, 32, 8, 3, 3, { 1, 1 }, { 1, 1 }, { 1, 1 }, 1 },
    };
    // Each case consumes three seeds (input, weight, bias), so the trace "case seed 13" means the
    // second case. Inserting a case shifts the random data of all cases after it.
    std::uint64_t seed = 10;
    for (const ConvCase& c : cases) {
        SCOPED_TRACE("case seed " + std::to_string(seed));
        const Tensor input = randomTensor({ c.batch, c.height, c.width, c.channels }, seed++);
        const Tensor weight = randomTensor({ c.outChannels, c.kh, c.kw, c.channels / c.groups }, seed++);
        // Single-precision sums of hundreds of products drift further from the double-precision loops.
        const float tolerance = c.kh * c.kw * c.channels / c.groups > 64 ? 2e-4f : 1e-5f;
        const Tensor expected = naiveConv2d(input, weight, c);
        expectClose(conv2d(input, weight, c.stride, c.padding, c.dilation, c.groups), expected, tolerance);
        // The bias folded into the product lands on every position of its channel.
        const Tensor bias = randomTensor({ c.outChannels }, seed++);
        // The bias has one value per output channel and broadcasts along the last axis of the
        // expected tensor, so adding it afterwards must equal passing it in.
        expectClose(conv2d(input, weight, c.stride, c.padding, c.dilation, c.groups, bias), expected + bias, tolerance);
    }
}

TEST(Convolution, conv1dMatchesNaiveLoopsAndHandValues)
{
    struct Case {
        std::int64_t batch, length, channels, outChannels;
        int kernel, stride, padding, dilation, groups;
    };
    // The first case yields (640 - 255 - 1) / 128 + 1 = 4 frames. The last one has a single input
    // frame and a kernel of one, the smallest extent that still produces output.
    const std::vector<Case> cases {
        { 1, 640, 1, 258, 256, 128, 0, 1, 1 }, // the voice-activity front end
        { 2, 4, 129, 128, 3, 1, 1, 1, 1 },
        { 1, 4, 128, 64, 3, 2, 1, 1, 1 },
        { 1, 11, 6, 9, 3, 2, 2, 2, 3 },
        { 1, 1, 128, 1, 1, 1, 0, 1, 1 },
    };
    std::uint64_t seed = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE("case seed " + std::to_string(seed));
        const Tensor input = randomTensor({ c.batch, c.length, c.channels }, seed++);
        const Tensor weight = randomTensor({ c.outChannels, c.kernel, c.channels / c.groups }, seed++);
        // A 1-D convolution is posed as a 2-D one of height 1: the length becomes the width, and
        // the vertical kernel, stride and dilation are 1 with no padding, so the height stays 1.
        const ConvCase asTwoD { c.batch, 1, c.length, c.channels, c.outChannels, 1, c.kernel, { 1, c.stride },
            { 0, c.padding }, { 1, c.dilation }, c.groups };
        // Inserts the height axis at position 1 of both tensors, giving [batch, 1, length,
        // channels] and [out, 1, kernel, channels / groups], then removes it from the result so
        // that the shapes agree with conv1d.
        const Tensor expected = naiveConv2d(input.expandDims(1), weight.expandDims(1), asTwoD).squeeze(1);
        expectClose(conv1d(input, weight, c.stride, c.padding, c.dilation, c.groups), expected, 1e-4f);
    }
    // [1, 2, 3] with kernel [1, -1] and padding 1: [-1, -1, -1, 3].
    const Tensor x = Tensor::fromVector(std::vector<float> { 1, 2, 3 }, { 1, 3, 1 });
    const Tensor k = Tensor::fromVector(std::vector<float> { 1, -1 }, { 1, 2, 1 });
    // The padded signal is 0, 1, 2, 3, 0 and each output is a value minus its right neighbour: 0 -
    // 1, 1 - 2, 2 - 3 and 3 - 0. A flipped kernel would reverse the signs.
    expectValues(conv1d(x, k, 1, 1), { -1, -1, -1, 3 });
}
