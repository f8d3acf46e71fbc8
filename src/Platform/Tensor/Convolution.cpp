// Convolution.cpp - im2col + gemm convolutions; conv1d is conv2d over a height of one.
#include "Platform/Tensor/Convolution.h"

#include "Platform/Foundation/Invariant.h"
#include "Platform/Tensor/Matmul.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace Platform::Tensor {
namespace {

    std::int64_t outputLength(std::int64_t length, int kernel, int stride, int padding, int dilation)
    {
        TAVRIN_INVARIANT(
            stride > 0 && dilation > 0 && padding >= 0 && kernel > 0, "conv: invalid stride, padding or dilation");
        const std::int64_t span = static_cast<std::int64_t>(dilation) * (kernel - 1) + 1;
        TAVRIN_INVARIANT(length + 2 * padding >= span, "conv: input shorter than the kernel");
        return (length + 2 * padding - span) / stride + 1;
    }

    // Floats of unfolded input per product: a few megabytes, so a block stays in the outer cache.
    constexpr std::int64_t unfoldBlockFloats = std::int64_t(1) << 20;

    struct Geometry {
        std::int64_t height, width, channels, groupChannels, outHeight, outWidth;
        int kh, kw;
        Pair stride, padding, dilation;
    };

    // cols[r, (ky, kx, c)] for output rows first ... first + count - 1 (row = (n, py, px)): the input at the
    // tap, or 0 in the padding. `in` points at the group's first channel.
    void unfoldRows(const Geometry& g, const float* in, std::int64_t first, std::int64_t count, float* cols)
    {
        const std::int64_t tapFloats = g.groupChannels;
        // With one group and no dilation along the width, a kernel row's taps are one contiguous span of
        // the channels-last input.
        const bool spans = g.groupChannels == g.channels && g.dilation.second == 1;
        const std::int64_t plane = g.outHeight * g.outWidth;
        float* col = cols;
        for (std::int64_t row = first; row < first + count; ++row) {
            const std::int64_t n = row / plane;
            const std::int64_t py = (row / g.outWidth) % g.outHeight;
            const std::int64_t px = row % g.outWidth;
            const std::int64_t x0 = px * g.stride.second - g.padding.second;
            for (int ky = 0; ky < g.kh; ++ky, col += g.kw * tapFloats) {
                const std::int64_t y = py * g.stride.first - g.padding.first + ky * g.dilation.first;
                if (y < 0 || y >= g.height) {
                    std::fill(col, col + g.kw * tapFloats, 0.0f);
                    continue;
                }
                const float* line = in + (n * g.height + y) * g.width * g.channels;
                if (spans) {
                    // Taps [0, lo) lie left of the input, [hi, kw) right of it.
                    const std::int64_t lo = std::clamp<std::int64_t>(-x0, 0, g.kw);
                    const std::int64_t hi = std::clamp<std::int64_t>(g.width - x0, lo, g.kw);
                    std::fill(col, col + lo * tapFloats, 0.0f);
                    if (hi > lo)
                        std::memcpy(col + lo * tapFloats, line + (x0 + lo) * g.channels,
                            static_cast<std::size_t>((hi - lo) * tapFloats) * sizeof(float));
                    std::fill(col + hi * tapFloats, col + g.kw * tapFloats, 0.0f);
                    continue;
                }
                for (int kx = 0; kx < g.kw; ++kx) {
                    const std::int64_t x = x0 + kx * g.dilation.second;
                    float* tap = col + kx * tapFloats;
                    if (x < 0 || x >= g.width)
                        std::fill(tap, tap + tapFloats, 0.0f);
                    else
                        std::memcpy(tap, line + x * g.channels, static_cast<std::size_t>(tapFloats) * sizeof(float));
                }
            }
        }
    }

} // namespace

Tensor conv2d(const Tensor& input, const Tensor& weight, Pair stride, Pair padding, Pair dilation, int groups,
    const std::optional<Tensor>& bias)
{
    TAVRIN_INVARIANT(input.ndim() == 4 && weight.ndim() == 4, "conv2d: input and weight need four axes");
    const std::int64_t batch = input.dim(0), height = input.dim(1), width = input.dim(2), channels = input.dim(3);
    const std::int64_t outChannels = weight.dim(0);
    const int kh = static_cast<int>(weight.dim(1)), kw = static_cast<int>(weight.dim(2));
    const std::int64_t groupChannels = weight.dim(3);
    TAVRIN_INVARIANT(groups > 0 && groupChannels > 0 && channels == groupChannels * groups && outChannels % groups == 0,
        "conv: channels do not match the weight and groups");
    const std::int64_t oh = outputLength(height, kh, stride.first, padding.first, dilation.first);
    const std::int64_t ow = outputLength(width, kw, stride.second, padding.second, dilation.second);
    const std::int64_t groupOut = outChannels / groups;
    const std::int64_t rows = batch * oh * ow;
    const std::int64_t depth = static_cast<std::int64_t>(kh) * kw * groupChannels;

    const Tensor fin = input.astype(DType::f32);
    const Tensor fw = weight.astype(DType::f32);
    Tensor out(Shape { batch, oh, ow, outChannels }, DType::f32);
    if (out.size() == 0)
        return out;
    const float* in = fin.values<float>().data();
    const float* w = fw.values<float>().data();
    float* o = out.mutableValues<float>().data();

    // The products add to the output, which starts as the bias of each channel.
    float beta = 0.0f;
    if (bias) {
        TAVRIN_INVARIANT(bias->size() == outChannels, "conv2d: the bias needs one value per output channel");
        const Tensor fb = bias->astype(DType::f32);
        const float* b = fb.values<float>().data();
        for (std::int64_t row = 0; row < rows; ++row)
            std::copy(b, b + outChannels, o + row * outChannels);
        beta = 1.0f;
    }

    const bool pointwise = kh == 1 && kw == 1 && stride == Pair { 1, 1 } && padding == Pair { 0, 0 } && groups == 1;
    if (pointwise) {
        Detail::gemm(rows, outChannels, channels, 1.0f, in, channels, w, channels, Detail::TransposeB::yes, beta, o,
            outChannels);
        return out;
    }
    // The unfolded input is built and multiplied a block of rows at a time: whole, it would be kernel-area
    // times the input (hundreds of megabytes for a long spectrogram), written once and read once, and
    // fresh pages for it cost more than the product.
    const std::int64_t blockRows = std::clamp<std::int64_t>(unfoldBlockFloats / depth, 1, rows);
    // Every element is written before the product reads it.
    const std::unique_ptr<float[]> cols(new float[static_cast<std::size_t>(blockRows * depth)]);
    const Geometry geometry { height, width, channels, groupChannels, oh, ow, kh, kw, stride, padding, dilation };
    for (int g = 0; g < groups; ++g) {
        for (std::int64_t first = 0; first < rows; first += blockRows) {
            const std::int64_t count = std::min(blockRows, rows - first);
            unfoldRows(geometry, in + g * groupChannels, first, count, cols.get());
            Detail::gemm(count, groupOut, depth, 1.0f, cols.get(), depth, w + g * groupOut * depth, depth,
                Detail::TransposeB::yes, beta, o + first * outChannels + g * groupOut, outChannels);
        }
    }
    return out;
}

Tensor conv1d(const Tensor& input, const Tensor& weight, int stride, int padding, int dilation, int groups)
{
    TAVRIN_INVARIANT(input.ndim() == 3 && weight.ndim() == 3, "conv1d: input and weight need three axes");
    const Tensor out
        = conv2d(input.expandDims(1), weight.expandDims(1), { 1, stride }, { 0, padding }, { 1, dilation }, groups);
    return out.squeeze(1);
}

} // namespace Platform::Tensor
